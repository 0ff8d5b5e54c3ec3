#pragma once

#include "models/script_catalog.h"
#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

class Dialogs;
class PhraseStore;
class Toasts;

// One row of an industry's script list: the heading of a catalog group, or a script with its
// place among the industry's scripts and whether it is ticked.
struct CatalogScriptRow {
    QString key;  // "group:<id>" or "script:<position>"
    bool heading = false;
    QString text;      // the group's name, or the script's text
    int position = -1; // the script's place among the industry's scripts
    bool checked = false;
    bool operator==(const CatalogScriptRow &) const = default;
};

// The scripts of one industry of the free script catalog: a search over their texts, ticking
// scripts (the ticks survive a search that hides them), and importing the ticked ones into the
// phrase library, each under the group of its catalog group's name. While an import runs the
// screen is busy: the search, the ticks, the select button and leaving the screen are refused.
// The ticks stay after an import. IndustryScriptsScreen.qml shows it.
class IndustryScriptsScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Every shown script is ticked (and at least one is shown).
    Q_PROPERTY(bool allShownSelected READ allShownSelected NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY shownChanged)
    // The group headings and the scripts shown: roles `key`, `heading`, `text`, `position`,
    // `checked`.
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
public:
    struct Deps {
        PhraseStore *store = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
    };

    static constexpr int kResultMs = 6000;

    IndustryScriptsScreenState(Deps deps, ScriptIndustry industry, QObject *parent = nullptr);
    ~IndustryScriptsScreenState() override;

    QString title() const { return m_industry.name(); }
    QString notice() const { return m_industry.notice(); }
    QString query() const { return m_query; }
    // Keeps the text trimmed; refused while busy.
    void setQuery(const QString &text);
    bool busy() const { return m_busy.isSet(); }
    bool allShownSelected() const;
    int selectedCount() const { return int(m_selected.size()); }
    bool noMatch() const { return m_shown.isEmpty(); }
    RoleListModel<CatalogScriptRow> *rows() const { return m_rows; }
    const ScriptIndustry &industry() const { return m_industry; }
    // The ids of the ticked scripts.
    const QSet<QString> &selected() const { return m_selected; }
    // The places of the scripts the search shows, in catalog order.
    const QList<int> &shown() const { return m_shown; }

    // Ticks or unticks the script at this place among the industry's scripts.
    Q_INVOKABLE void toggle(int position);
    // "Select results" ticks every shown script; "Deselect all" (when all are ticked) unticks them.
    Q_INVOKABLE void toggleShown();
    Q_INVOKABLE void importSelected();

    // Asks, then imports the ticked scripts and tells how many were added and skipped.
    QCoro::Task<> importFlow();

Q_SIGNALS:
    void queryChanged();
    void busyChanged();
    void selectionChanged();
    void shownChanged();

private:
    void showRows();
    void setSelected(QSet<QString> selected);

    Deps m_deps;
    ScriptIndustry m_industry;
    QString m_query;
    QSet<QString> m_selected;
    QList<int> m_shown;
    BusyFlag m_busy;
    RoleListModel<CatalogScriptRow> *m_rows;
};
