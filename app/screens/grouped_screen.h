#pragma once

#include "widgets/kept_objects.h"
#include "widgets/screen_state.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class Dialogs;
class FileActionRunner;

// The skeleton of a screen over a grouped store (the Phrases tab, the library screens): one group
// selected, a search field, batch mode over a selection, the group flows through the Dialogs seam,
// and one file action runner per file the cards show. A screen says what its list shows through
// the hooks below; everything else it shares from here.
//
// The query: setQuery takes it (unless takesQuery() says no), says queryChanged(), says
// searchingChanged() when a search begins or ends (then searchingToggled()), then showList().
// Batch mode is the BatchScreenState's; beginning or ending it shows the list anew unless the
// screen says otherwise.
class GroupedScreenState : public BatchScreenState {
    Q_OBJECT
    Q_PROPERTY(QString selectedGroupId READ selectedGroupId NOTIFY selectedGroupChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
public:
    QString selectedGroupId() const { return m_selectedGroupId.value_or(QString()); }
    std::optional<QString> selectedGroup() const { return m_selectedGroupId; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool searching() const { return m_searching; }
    Dialogs *dialogs() const { return m_dialogs; }

Q_SIGNALS:
    void selectedGroupChanged();
    void queryChanged();
    void searchingChanged();

protected:
    struct Seams {
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        int toastMs = 800;     // how long a message stays
        int failureMs = 2000;  // how long a flow's failure stays
    };
    GroupedScreenState(Seams seams, QObject *parent);

    // Selects a group (none: no group) and says selectedGroupChanged(); false when it was selected.
    bool setSelectedGroup(std::optional<QString> id);

    // ---- the hooks ----
    // Whether the query may change now.
    virtual bool takesQuery() const { return true; }
    // A search began or ended.
    virtual void searchingToggled() {}
    // The list shows the records of the selection, query and batch mode anew.
    virtual void showList() = 0;
    void batchToggled() override { showList(); }

    // One runner per file the cards show, by key (a picture's name, an item's id).
    KeptObjects<FileActionRunner> m_runners;

private:
    Dialogs *m_dialogs;
    std::optional<QString> m_selectedGroupId;
    QString m_query;
    bool m_searching = false;
};
