#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class OneShotTimer;
class QMimeData;

// Answers other programs' requests for the picture on the CLIPBOARD selection in place of Qt's
// clipboard, so that a paste never holds up the UI thread. Qt answers a request at once, in one
// piece, with data made on the UI thread: it waits there for a picture still being encoded and
// sends megabytes in one request. Here a request for a picture type is answered with bytes made
// off the UI thread; a request that comes before they are ready is kept and answered when they
// are, and large data goes in chunks (the X11 INCR protocol), one chunk per event-loop turn, as
// the requestor takes them. Every other request (text, file lists, TARGETS) stays with Qt.
//
// A request or transfer that makes no progress for kStallTimeoutMs is given up: a waiting
// request is refused, a transfer is dropped. A requestor whose window goes away mid-transfer is
// forgotten at once. A requestor may name any window, the program's own among them: the events a
// transfer needs are added to what Qt selected there, never put in its place. Does nothing when
// the program does not run on X11.
class X11PictureSelection : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The bytes of one picture type, made off the UI thread; an empty result refuses the request.
    using Encoder = std::function<QFuture<QByteArray>(const QString &type)>;
    using TimerMaker = std::function<std::unique_ptr<OneShotTimer>()>;

    // makeTimer: the time-outs' timers (tests hand in fake ones).
    explicit X11PictureSelection(TimerMaker makeTimer, QObject *parent = nullptr);
    ~X11PictureSelection() override;

    // From now until `data` is destroyed (Qt destroys it when the clipboard changes hands),
    // requests for these MIME types are answered with the encoder's bytes. Call it after `data`
    // has been put on the clipboard. The encoder is not called once `data` is gone.
    void serve(const QMimeData *data, const QStringList &types, Encoder encoder);

    // The largest piece sent in one request; more goes in chunks of this size.
    qsizetype chunkBytes() const { return m_chunkBytes; }
    // Requests waiting for their bytes, and chunked transfers under way.
    int waitingRequests() const { return int(m_waiting.size()); }
    int activeTransfers() const { return int(m_transfers.size()); }

    static constexpr int kStallTimeoutMs = 10000;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Request {
        uint32_t requestor;
        uint32_t selection;
        uint32_t target;
        uint32_t property;
        uint32_t time;
    };
    struct Waiting;
    struct Transfer;

    bool onSelectionRequest(const void *event);
    bool onPropertyDeleted(uint32_t window, uint32_t property);
    bool onWindowDestroyed(uint32_t window);
    void answer(const Request &request, const QByteArray &bytes);
    void refuse(const Request &request);
    void notify(const Request &request, uint32_t property);
    void sendNextChunk(Transfer &transfer);
    void finish(Transfer *transfer);
    void finishWaiting(Waiting *waiting, bool answered);
    // Adds the events a chunked transfer needs (property changes, the window's end) to this
    // connection's event mask on the requestor's window, and takes away exactly those again.
    void watchWindow(uint32_t window);
    void unwatchWindow(uint32_t window);
    std::optional<uint32_t> eventMaskOn(uint32_t window) const;
    uint32_t atom(const QString &name);

    TimerMaker m_makeTimer;
    QPointer<const QMimeData> m_data;
    QHash<uint32_t, QString> m_types;  // target atom -> MIME type
    Encoder m_encoder;
    QHash<QString, uint32_t> m_atoms;
    std::list<std::unique_ptr<Waiting>> m_waiting;
    std::list<std::unique_ptr<Transfer>> m_transfers;
    QHash<uint32_t, uint32_t> m_addedMasks;  // watched window -> the event bits we added
    uint32_t m_clipboardAtom = 0;
    uint32_t m_incrAtom = 0;
    qsizetype m_chunkBytes = 0;
    bool m_installed = false;
};
