#pragma once

#include "models/phrase.h"
#include "widgets/batch_delete.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
#include "widgets/file_send_actions.h"
class FileActions;
class LastGroupStore;
class PhraseStorage;
class PhraseStore;
class ShareSheet;
class SyncService;
class Toasts;
class WindowControl;

// The state of the Phrases tab: the selected group and the group tree shown beside the list,
// search, the shown phrases, the pin, copying and sending, group management, moving and deleting
// phrases, and batch mode. PhrasesTab.qml shows it and forwards taps.
class PhrasesTabState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedGroupId READ selectedGroupId NOTIFY viewChanged)
    Q_PROPERTY(QString selectedGroupLabel READ selectedGroupLabel NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY viewChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY viewChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY viewChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY viewChanged)
    Q_PROPERTY(bool copying READ copying NOTIFY viewChanged)
    Q_PROPERTY(bool batchMode READ batchMode NOTIFY viewChanged)
    Q_PROPERTY(BatchSelection *selection READ selection CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY viewChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY viewChanged)
    Q_PROPERTY(QVariantList visibleGroups READ visibleGroups NOTIFY viewChanged)
    Q_PROPERTY(QVariantList shownPhrases READ shownPhrases NOTIFY viewChanged)
    Q_PROPERTY(QString listState READ listState NOTIFY viewChanged)
    Q_PROPERTY(bool showGroupLine READ showGroupLine NOTIFY viewChanged)
    Q_PROPERTY(QRectF anchorRect MEMBER m_anchorRect)
public:
    struct Deps {
        PhraseStore *store = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        ShareSheet *shareSheet = nullptr;
        WindowControl *windowControl = nullptr;
        SyncService *syncService = nullptr;
        FileActions *fileActions = nullptr;
        std::shared_ptr<PhraseStorage> lastGroupStorage;
        // Puts pictures and a text on the clipboard (the host's "copy").
        std::function<QCoro::Task<>(QStringList paths, std::optional<QString> text)> copyToClipboard;
        // Whether deletions also reach the cloud (a sign-in token is held); by default from syncService.
        std::function<bool()> synced;
    };

    // Takes its dependencies from AppContext::current().
    explicit PhrasesTabState(QObject *parent = nullptr);
    PhrasesTabState(Deps deps, QObject *parent = nullptr);
    ~PhrasesTabState() override;

    // A window narrower than 260 logical pixels shows the group drop-down instead of the sidebar.
    Q_INVOKABLE static bool isNarrow(qreal windowWidth) { return windowWidth < 260; }
    // The text as a collapsed tile shows it: runs of white space holding a line break become one space.
    Q_INVOKABLE static QString flattened(const QString &content);

    QString selectedGroupId() const { return m_selectedGroupId.value_or(QString()); }
    std::optional<QString> selectedGroup() const { return m_selectedGroupId; }
    QString selectedGroupLabel() const;
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool searching() const { return !m_query.trimmed().isEmpty(); }
    bool pinned() const { return m_pinned; }
    bool deleting() const { return m_deleting; }
    bool copying() const { return m_copying; }
    bool batchMode() const { return m_selection->active(); }
    BatchSelection *selection() const { return m_selection; }
    int totalCount() const;
    QString countText() const;
    QVariantList visibleGroups();
    QVariantList shownPhrases() const;
    QString listState() const;
    bool showGroupLine() const { return searching() && !batchMode(); }
    QSet<QString> expandedGroups() const { return m_expandedGroups; }

    // The phrases listed now, in order.
    QList<Phrase> shown() const;
    // The ids of the visible groups, in order (opens the selected group's ancestors).
    QStringList visibleGroupIds();
    // The group's path label ("" for an unknown id).
    Q_INVOKABLE QString groupName(const QString &groupId) const;
    // The path a thumbnail shows for a stored picture name, through the store's checked lookup;
    // empty (the broken-picture tile) for a name that climbs out of the picture folder or names a
    // link, FIFO or folder.
    Q_INVOKABLE QString picturePath(const QString &name) const;

    // ---- taps from the view ----
    Q_INVOKABLE void tapGroup(const QString &groupId);
    // An entry of the narrow window's group menu: a group id, "__add" or "__manage".
    Q_INVOKABLE void chooseMenuEntry(const QString &value);
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void toggleExpanded(const QString &phraseId);
    Q_INVOKABLE bool isExpanded(const QString &phraseId) const { return m_expandedPhrases.contains(phraseId); }
    Q_INVOKABLE void tapPhrase(const QString &phraseId);
    Q_INVOKABLE void copyPhrase(const QString &phraseId);
    Q_INVOKABLE void copyImage(const QString &name);
    Q_INVOKABLE void startBatch();
    Q_INVOKABLE void toggleSelected(const QString &phraseId);
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void requestDeletePhrase(const QString &phraseId);
    Q_INVOKABLE void requestMovePhrase(const QString &phraseId);
    Q_INVOKABLE void requestEditPhrase(const QString &phraseId);
    Q_INVOKABLE void requestNewPhrase();
    Q_INVOKABLE void requestAddGroup();
    Q_INVOKABLE void requestRenameGroup(const QString &groupId);
    Q_INVOKABLE void requestAddSubGroup(const QString &groupId);
    Q_INVOKABLE void requestDeleteGroup(const QString &groupId);
    Q_INVOKABLE void requestManageGroups();
    Q_INVOKABLE void reorderPhrase(int from, int to);
    Q_INVOKABLE void reorderGroup(int from, int to);
    Q_INVOKABLE void showImageMenu(const QString &name, qreal windowX, qreal windowY);
    // The runner of one picture (made once per name, owned by this state).
    Q_INVOKABLE FileActionRunner *imageRunner(const QString &name);
    // The manage sheet's rows: id, name, depth, canAddChild.
    Q_INVOKABLE QVariantList managerRows() const;

    // ---- the flows, awaitable ----
    QCoro::Task<> restoreLastGroup();
    QCoro::Task<> copy(Phrase phrase);
    QCoro::Task<> copyImageAsync(QString name);
    QCoro::Task<> shareFiles(QString text, QStringList paths, QHash<QString, QString> titles);
    QCoro::Task<> deleteSelectedAsync();
    QCoro::Task<> addGroup();
    QCoro::Task<> addSubGroup(PhraseGroup parent);
    QCoro::Task<> renameGroup(PhraseGroup group);
    QCoro::Task<> confirmDeleteGroup(PhraseGroup group);
    QCoro::Task<> manageGroups();
    QCoro::Task<std::optional<QString>> promptName(QString title, QString initial = {});

    void toast(const QString &text, int milliseconds = 800);
    // The presenter and toasts in use (those of the current frame when none were given).
    Dialogs *dialogs() const;
    Toasts *toasts() const;

Q_SIGNALS:
    void viewChanged();
    // The phrase editor is asked for (an empty phrase id: a new phrase in groupId).
    void editRequested(const QString &phraseId, const QString &groupId);
    void freeScriptsRequested();

private:
    // Busy flag of the copy actions, with the view rebuilt.
    void setCopyingFlag(bool copying);
    void onStoreChanged();
    void rebuild() { Q_EMIT viewChanged(); }
    void selectGroupQuietly(std::optional<QString> id);
    QStringList imagePaths(const QStringList &names) const;
    QHash<QString, QString> attachmentNames(const Phrase &phrase) const;
    bool isSynced() const;
    std::optional<PhraseGroup> group(const QString &id) const;

    Deps m_deps;
    std::shared_ptr<LastGroupStore> m_lastGroup;
    BatchSelection *m_selection;
    std::optional<QString> m_selectedGroupId;
    QString m_query;
    QSet<QString> m_expandedGroups;
    QSet<QString> m_expandedPhrases;
    bool m_pinned = false;
    bool m_deleting = false;
    bool m_copying = false;
    QRectF m_anchorRect;
    QHash<QString, QPointer<FileActionRunner>> m_runners;
};
