#pragma once

#include "models/phrase.h"
#include "screens/grouped_screen.h"
#include "screens/phrases/group_list_model.h"
#include "screens/phrases/phrase_list_model.h"
#include "widgets/file_send_actions.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class FileActions;
class LastGroupStore;
class PhraseStorage;
class PhraseStore;
class ShareSheet;
class SyncService;
class Toasts;
class WindowControl;

// The state of the Phrases tab: the selected group and the group tree shown beside the list,
// search, the listed phrases, the pin, copying and sending, group management, moving and deleting
// phrases, and batch mode. PhrasesTab.qml shows it and forwards taps.
//
// The lists are models (phrases, groups, managedGroups) that follow the store row by row; every
// other property is a value worked out once per change, with its own change signal.
class PhrasesTabState : public GroupedScreenState {
    Q_OBJECT
    Q_PROPERTY(QString selectedGroupLabel READ selectedGroupLabel NOTIFY selectedGroupLabelChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(bool copying READ copying NOTIFY copyingChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(ListState listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(bool showGroupLine READ showGroupLine NOTIFY showGroupLineChanged)
    Q_PROPERTY(PhraseListModel *phrases READ phrases CONSTANT)
    Q_PROPERTY(GroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(GroupListModel *managedGroups READ managedGroups CONSTANT)
    Q_PROPERTY(QRectF anchorRect MEMBER m_anchorRect)
public:
    // What the list area shows.
    enum class ListState {
        EmptyLibrary,  // no phrase at all (and no search)
        NoGroup,       // no group is selected
        EmptyGroup,    // the selected group has no phrases
        NoMatch,       // the search found nothing
        Plain,         // phrases, in a search or batch mode
        Reorder,       // the selected group's phrases, which a long press lifts to reorder
    };
    Q_ENUM(ListState)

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

    explicit PhrasesTabState(Deps deps, QObject *parent = nullptr);
    ~PhrasesTabState() override;

    // A window narrower than 260 logical pixels shows the group drop-down instead of the sidebar.
    Q_INVOKABLE static bool isNarrow(qreal windowWidth) { return windowWidth < 260; }

    QString selectedGroupLabel() const { return m_selectedGroupLabel; }
    bool pinned() const { return m_pinned; }
    bool deleting() const { return m_deleting.isSet(); }
    bool copying() const { return m_copying.isSet(); }
    int totalCount() const { return m_totalCount; }
    QString countText() const { return m_countText; }
    ListState listState() const { return m_listState; }
    bool showGroupLine() const { return searching() && !batchMode(); }
    PhraseListModel *phrases() const { return m_phrases; }
    GroupListModel *groups() const { return m_groups; }
    GroupListModel *managedGroups() const { return m_managedGroups; }
    QSet<QString> expandedGroups() const { return m_expandedGroups; }

    // The phrases listed now, in order.
    QList<Phrase> shown() const { return m_phrases->phrases(); }
    // The ids of the groups the sidebar lists, in order.
    QStringList visibleGroupIds() const;
    // The group's path label ("" for an unknown id).
    Q_INVOKABLE QString groupName(const QString &groupId) const;
    // What the group line of a search result shows for each group, in the groups' order, for the
    // view to draw ahead while it is idle; at most kGroupLinesChars characters in all.
    Q_INVOKABLE QStringList groupLines() const;
    static constexpr qsizetype kGroupLinesChars = 20000;

    // ---- taps from the view ----
    Q_INVOKABLE void tapGroup(const QString &groupId);
    // An entry of the narrow window's group menu: a group id, "__add" or "__manage".
    Q_INVOKABLE void chooseMenuEntry(const QString &value);
    Q_INVOKABLE void togglePinned();
    Q_INVOKABLE void toggleExpanded(const QString &phraseId);
    Q_INVOKABLE void tapPhrase(const QString &phraseId);
    Q_INVOKABLE void copyPhrase(const QString &phraseId);
    Q_INVOKABLE void copyImage(const QString &name);
    Q_INVOKABLE void startBatch();
    Q_INVOKABLE void toggleSelected(const QString &phraseId);
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void deletePhrase(const QString &phraseId);
    Q_INVOKABLE void movePhrase(const QString &phraseId);
    // The shell opens the editor (editRequested).
    Q_INVOKABLE void requestEditPhrase(const QString &phraseId);
    Q_INVOKABLE void requestNewPhrase();
    Q_INVOKABLE void addGroup();
    Q_INVOKABLE void renameGroup(const QString &groupId);
    Q_INVOKABLE void addSubGroup(const QString &groupId);
    Q_INVOKABLE void deleteGroup(const QString &groupId);
    Q_INVOKABLE void manageGroups();
    Q_INVOKABLE void reorderPhrase(int from, int to);
    Q_INVOKABLE void reorderGroup(int from, int to);
    Q_INVOKABLE void showImageMenu(const QString &name, qreal windowX, qreal windowY);
    // The runner of one picture (made once per name, owned by this state).
    Q_INVOKABLE FileActionRunner *imageRunner(const QString &name);

    // ---- the flows, awaitable ----
    QCoro::Task<> restoreLastGroup();
    QCoro::Task<> copyPhraseAsync(Phrase phrase);
    QCoro::Task<> copyImageAsync(QString name);
    QCoro::Task<> deleteSelectedAsync();
    QCoro::Task<> deletePhraseAsync(Phrase phrase);
    QCoro::Task<> movePhraseAsync(Phrase phrase);
    QCoro::Task<> addGroupAsync();
    QCoro::Task<> addSubGroupAsync(PhraseGroup parent);
    QCoro::Task<> renameGroupAsync(PhraseGroup group);
    QCoro::Task<> deleteGroupAsync(PhraseGroup group);
    QCoro::Task<> manageGroupsAsync();

Q_SIGNALS:
    void selectedGroupLabelChanged();
    void pinnedChanged();
    void deletingChanged();
    void copyingChanged();
    void totalCountChanged();
    void countTextChanged();
    void listStateChanged();
    void showGroupLineChanged();
    // The phrase editor is asked for (an empty phrase id: a new phrase in groupId).
    void editRequested(const QString &phraseId, const QString &groupId);
    void freeScriptsRequested();

private:
    // How the phrase list takes a change of what it shows.
    enum class Refresh { reset, byRow };

    // The hooks of the skeleton.
    void searchingToggled() override;
    void showList() override { showPhrases(Refresh::reset); }
    void batchToggled() override;
    void batchRowsChanged() override;
    void checkedChanged(const QSet<QString> &ticked) override;

    void onGroupsChanged();
    void onStoreChanged();
    void selectGroup(std::optional<QString> id);
    void updateGroupLine();
    void showPhrases(Refresh how);
    // The sidebar's rows and the group manager's.
    void showGroups();
    // The sidebar's rows alone (the manager's do not change with the search).
    void showSidebar();
    void updateLabel();
    void updateCounts();
    void updateListState();
    QCoro::Task<> shareFiles(QString text, QStringList paths, QHash<QString, QString> titles);
    QStringList imagePaths(const QStringList &names) const;
    QHash<QString, QString> attachmentNames(const Phrase &phrase) const;
    bool isSynced() const;
    std::optional<PhraseGroup> group(const QString &id) const;

    Deps m_deps;
    std::shared_ptr<LastGroupStore> m_lastGroup;
    PhraseListModel *m_phrases;
    GroupListModel *m_groups;
    GroupListModel *m_managedGroups;
    QString m_selectedGroupLabel;
    bool m_groupLine = false;  // showGroupLine() as last announced
    QStringList m_batchIds;  // the ids batch mode lists
    int m_totalCount = 0;
    QString m_countText;
    ListState m_listState = ListState::EmptyLibrary;
    QSet<QString> m_expandedGroups;
    QSet<QString> m_expandedPhrases;
    bool m_pinned = false;
    BusyFlag m_deleting;
    BusyFlag m_copying;
    QRectF m_anchorRect;
};
