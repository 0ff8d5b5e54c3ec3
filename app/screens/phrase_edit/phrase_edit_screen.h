#pragma once

#include "data/attachment_ingest.h"
#include "models/phrase.h"
#include "screens/phrases/group_list_model.h"
#include "widgets/keyed_list_model.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;
class FilePicker;
class Navigator;
class PhraseStore;
class Toasts;
struct FileTypeGroup;

// The files of the phrase being edited, as tiles: its pictures, then its attachments, each in the
// order they were added.
class EditorFileModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,  // stored name in the picture folder
        KindRole,                     // "image", "video" or "file"
        TitleRole,                    // shown name (an attachment's title; a picture's stored name)
        PathRole,                     // the file, "" when the name cannot be a file of the folder
        SizeRole,                     // bytes, 0 when unknown
    };
    Q_ENUM(Role)

    struct Row {
        QString name;
        QString kind;
        QString title;
        QString path;
        qint64 size = 0;
        bool operator==(const Row &) const = default;
    };

    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

// The phrase editor: a new phrase in a group, or an existing phrase. It holds the draft (text,
// group, pictures and attachments) until it is saved; PhraseEditScreen.qml shows it.
//
// Picked files are stored in the picture folder while the editor is open. The editor keeps the
// names it stored itself (addedFiles): a file added and removed again is deleted at once, and
// when the editor goes without its draft having been written (saved, flushed or deleted), every
// file still in that list is deleted. Files of the stored phrase are never deleted here; the
// store deletes those a save drops. The store only deletes a file that no phrase names.
class PhraseEditScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString groupId READ groupId NOTIFY groupIdChanged)
    // Row of `groups` the picker shows: the draft's group, else the first group; -1 with none.
    Q_PROPERTY(int shownGroupIndex READ shownGroupIndex NOTIFY shownGroupIndexChanged)
    Q_PROPERTY(GroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(EditorFileModel *files READ files CONSTANT)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    struct Deps {
        PhraseStore *store = nullptr;
        Dialogs *dialogs = nullptr;  // the add menu
        Toasts *toasts = nullptr;    // the editor's messages
        FilePicker *filePicker = nullptr;
        // Closes the editor's route (after a save or a delete).
        std::function<void()> close;
    };

    // The most files one phrase holds.
    static constexpr int kMaxFiles = kPhraseFileLimit;
    // How long the editor's messages stay.
    static constexpr int kToastMs = 2000;

    // groupId: where a new phrase goes; phrase: the phrase to edit, none for a new one.
    PhraseEditScreenState(Deps deps, QString groupId, std::optional<Phrase> phrase, QObject *parent = nullptr);
    ~PhraseEditScreenState() override;

    bool isNew() const { return !m_phrase.has_value(); }
    const std::optional<Phrase> &phrase() const { return m_phrase; }
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString groupId() const { return m_groupId; }
    int shownGroupIndex() const { return m_shownGroupIndex; }
    GroupListModel *groups() const { return m_groups; }
    EditorFileModel *files() const { return m_files; }
    const QStringList &images() const { return m_images; }
    const QList<PhraseAttachment> &attachments() const { return m_attachments; }
    const QSet<QString> &addedFiles() const { return m_addedFiles; }
    int total() const { return int(m_images.size() + m_attachments.size()); }
    bool busy() const { return m_busy.isSet(); }
    bool committed() const { return m_committed; }
    // The route is gone: nothing is shown or written any more.
    bool closed() const { return m_closed; }

    // Whether leaving now would lose a change (the order of files is not compared).
    bool hasUnsaved() const;

    // ---- taps from the view ----
    Q_INVOKABLE void chooseGroup(const QString &groupId);
    Q_INVOKABLE void save();
    Q_INVOKABLE void deletePhrase();
    Q_INVOKABLE void openAddMenu();
    Q_INVOKABLE void removeImage(const QString &name);
    Q_INVOKABLE void removeAttachment(const QString &name);
    // The back control: the route closes; the draft is dropped (dispose deletes what it stored).
    Q_INVOKABLE void leave();

    // ---- the flows, awaitable ----
    QCoro::Task<> saveAsync();
    QCoro::Task<> deleteAsync();
    QCoro::Task<> openAddMenuAsync();
    QCoro::Task<> addMedia();
    QCoro::Task<> addDocs();
    QCoro::Task<> ingest(QList<PickedItem> items);
    // Writes unsaved changes without closing; completes with true. Writes nothing while busy,
    // without changes, or with a blank text. A failure of the store reaches the caller.
    QCoro::Task<bool> flushDraft();

    // The route went away: from now on the editor shows and writes nothing, and the files it
    // stored for a draft that was not written are deleted. Also run on destruction.
    void dispose();

    // The file dialogs' type groups.
    static FileTypeGroup mediaTypes();
    static FileTypeGroup documentTypes();
    // The MIME type of a file extension (lower case), "application/octet-stream" when unknown.
    static QString mimeTypeOf(const QString &extension);

Q_SIGNALS:
    void textChanged();
    void groupIdChanged();
    void shownGroupIndexChanged();
    void totalChanged();
    void busyChanged();

private:
    void toast(const QString &text);
    void showFiles();
    void showGroups();
    // The group a save writes to: the draft's group while it exists, else the one the picker shows.
    std::optional<QString> targetGroup() const;
    QCoro::Task<> write(QString text);
    // A save or delete: one at a time, its failure shown.
    QCoro::Task<> writeFlow(QString label, std::function<QCoro::Task<>(FlowScope &)> body);
    // The outcome is written: the files stored meanwhile are the phrase's now; the route closes.
    void commit();
    QCoro::Task<> pickAndIngest(FileTypeGroup types, QString failureText);
    void deleteAdded(const QString &name);

    Deps m_deps;
    std::optional<Phrase> m_phrase;
    QString m_text;
    QString m_groupId;
    int m_shownGroupIndex = -1;
    QStringList m_images;
    QList<PhraseAttachment> m_attachments;
    QSet<QString> m_addedFiles;
    bool m_committed = false;
    bool m_closed = false;
    BusyFlag m_busy;
    BusyFlag m_writing;  // a save, flush or delete is being written
    GroupListModel *m_groups;
    EditorFileModel *m_files;
};

// Shows the editor as a full-window route above the home and completes when the route is gone;
// the editor's state goes with it (owned by owner until then).
QCoro::Task<> openPhraseEditor(Navigator *navigator, PhraseEditScreenState::Deps deps, QString groupId,
                               std::optional<Phrase> phrase, QObject *owner);
