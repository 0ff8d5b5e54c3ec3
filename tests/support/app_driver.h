#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPoint>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <memory>

// Starts the real program (QUIPSTOW_BIN) with a data folder of its own and drives it through the
// inspector socket (see tests/e2e/README.md). For end-to-end tests under with-x.sh.
class AppDriver {
public:
    AppDriver();
    ~AppDriver();

    // Root of the program's per-user folders (data, cache, config, tmp below it).
    QString root() const { return m_dir.path(); }
    // The application-support folder ($XDG_DATA_HOME/Quipstow).
    QString appDataDir() const;
    void writeDataFile(const QString &name, const QByteArray &bytes) const;
    QByteArray readDataFile(const QString &name) const;

    // Starts the program and waits until its inspector answers. Extra environment entries are
    // "NAME=value". Returns false (and logs) on failure.
    bool start(const QStringList &extraEnv = {});
    // Ends the program (closing its window first) and waits for it.
    void stop();
    // Closes the window as its user does (Alt+F4, through the window manager) and waits until
    // the program has ended. False when it does not end, or ends with a crash or an error status.
    bool closeWindow();
    bool running() const;

    // Sends one command and returns the reply ({"ok": false, "error": ...} on a broken link).
    QJsonObject send(const QJsonObject &command, int timeoutMs = 10000);
    // The top-level window (by objectName) that commands without a "window" of their own act on,
    // for example "file-picker-window"; empty: the main window.
    void setTargetWindow(const QString &name) { m_targetWindow = name; }

    // Shortcuts.
    bool visible(const QString &name, int index = 0);
    QJsonValue get(const QString &name, const QString &prop, int index = 0);
    bool click(const QString &name, int index = 0);
    // Where an item is (the inspector's "rect"), once it has stopped moving: pages slide in, the
    // window manager places the window, a layout settles. Nothing if it is still moving after
    // timeoutMs.
    std::optional<QJsonObject> settledRect(const QString &name, int timeoutMs = 10000);
    // A place the inspector gives ({"x", "y", "width", "height"}, as "rect" and "focused" do).
    static QRectF area(const QJsonObject &place);
    // A real pointer click (xdotool, through the X server) at the centre of an item, once it has
    // stopped moving. buttonArgs follow the "mousemove" (default: a left click).
    bool pointerClick(const QString &name,
                      const QStringList &buttonArgs = {QStringLiteral("click"), QStringLiteral("1")});
    // Real key presses through the X server (xdotool key names: "Tab", "shift+Tab", "ctrl+s"),
    // to the window that has the keyboard, after the window is made active. Each press waits until
    // the program has handled the ones before it.
    bool pressKeys(const QStringList &keys);
    // Types text with real key presses, likewise.
    bool typeText(const QString &text);
    QString title();
    // Polls (while the event loop runs) until cond holds or the time is up.
    static bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000);
    bool waitVisible(const QString &name, int timeoutMs = 10000);
    // Whether an item of that name has been made, seen or not (a row below the fold is not visible).
    bool made(const QString &name);
    // Gives the item the keyboard focus, which scrolls it into sight, and waits until it is seen;
    // focused anew while something coming in later pushes it out of sight.
    bool focusedIntoSight(const QString &name, int timeoutMs = 10000);

    // What the program printed so far.
    QByteArray standardOutput();
    QByteArray standardError();
    QProcess &process() { return m_process; }

private:
    bool connectInspector(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    QLocalSocket m_socket;
    QByteArray m_out;
    QByteArray m_err;
    QString m_targetWindow;
    // Where and when the pointer last clicked: a second click on the same spot waits out the
    // double-click interval, as a person's second, separate click would.
    QPoint m_lastClick{-1, -1};
    QElapsedTimer m_sinceClick;
};
