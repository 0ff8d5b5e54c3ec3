/*
 * Lists one industry's scripts under their group headings, keeps the ticks and imports the ticked
 * scripts after a confirmation. A new search and a changed tick both end in showRows(), which
 * derives the shown positions and the rows from the query and the ticked ids. Ticks are held by
 * script id while rows are addressed by position, so a hidden script keeps its tick and is still
 * part of an import. The import works on copies taken at its start, and the busy flag blocks the
 * search and the ticks meanwhile.
 */
#include "screens/catalog/industry_scripts_screen.h"

#include "data/free_scripts.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "widgets/dialogs.h"
#include "widgets/toasts.h"

IndustryScriptsScreenState::IndustryScriptsScreenState(Deps deps, ScriptIndustry industry, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_industry(std::move(industry)),
      m_busy([this] { emit busyChanged(); }),
      m_rows(new RoleListModel<CatalogScriptRow>(
          {{"key", [](const CatalogScriptRow &r) { return QVariant(r.key); }},
           {"heading", [](const CatalogScriptRow &r) { return QVariant(r.heading); }},
           {"text", [](const CatalogScriptRow &r) { return QVariant(r.text); }},
           {"position", [](const CatalogScriptRow &r) { return QVariant(r.position); }},
           {"checked", [](const CatalogScriptRow &r) { return QVariant(r.checked); }}},
          [](const CatalogScriptRow &r) { return r.key; }, this))
{
    // The query is still empty and every text contains the empty string, so the first list is
    // unfiltered.
    showRows();
}

IndustryScriptsScreenState::~IndustryScriptsScreenState() = default;

void IndustryScriptsScreenState::setQuery(const QString &text)
{
    const QString query = text.trimmed();
    // The comparison uses the trimmed text, so typing a space after the last word rebuilds
    // nothing.
    if (busy() || query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    showRows();
    emit shownChanged();
    // The ticks are the same, but allShownSelected depends on which scripts are shown and may have
    // changed with the search.
    emit selectionChanged();
}

bool IndustryScriptsScreenState::allShownSelected() const
{
    // Without this the loop would find no unticked script in an empty list and the answer would be
    // true.
    if (m_shown.isEmpty())
        return false;
    for (int position : m_shown)
        if (!m_selected.contains(m_industry.scripts().at(position).id()))
            return false;
    return true;
}

void IndustryScriptsScreenState::showRows()
{
    const QList<SalesScript> &scripts = m_industry.scripts();
    const QString query = m_query.toLower();
    m_shown.clear();
    for (int i = 0; i < scripts.size(); ++i)
        if (scripts.at(i).text().toLower().contains(query))
            m_shown.append(i);

    // Each group that shows a script: its heading, then its shown scripts in catalog order.
    QList<CatalogScriptRow> rows;
    // Going group by group gathers scripts that lie apart in the catalog: with positions 0 and 2
    // in group A and 1 in group B, the rows are heading A, 0, 2, heading B, 1. A group with no
    // shown script gets no heading.
    for (const ScriptGroup &group : m_industry.groups()) {
        bool headed = false;
        for (int position : std::as_const(m_shown)) {
            const SalesScript &script = scripts.at(position);
            if (script.groupId() != group.id())
                continue;
            if (!headed) {
                // The prefix keeps heading keys apart from script keys. The position stays at -1,
                // which toggle() refuses, so a heading can't be ticked.
                rows.append({.key = QStringLiteral("group:") + group.id(), .heading = true, .text = group.name()});
                headed = true;
            }
            // The key comes from the place in the industry, not in the filtered list, so a script
            // has the same key under every search.
            rows.append({.key = QStringLiteral("script:%1").arg(position),
                         .heading = false,
                         .text = script.text(),
                         .position = position,
                         .checked = m_selected.contains(script.id())});
        }
    }
    m_rows->setRows(std::move(rows));
}

void IndustryScriptsScreenState::setSelected(QSet<QString> selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    // Each row carries its own checked value, so the rows are rebuilt before the change is
    // announced.
    showRows();
    emit selectionChanged();
}

void IndustryScriptsScreenState::toggle(int position)
{
    if (busy() || position < 0 || position >= m_industry.scripts().size())
        return;
    QSet<QString> selected = m_selected;
    const QString &id = m_industry.scripts().at(position).id();
    // remove() tells whether the id was there, so one call both unticks a ticked script and shows
    // that an unticked one must be added.
    if (!selected.remove(id))
        selected.insert(id);
    setSelected(std::move(selected));
}

void IndustryScriptsScreenState::toggleShown()
{
    if (busy())
        return;
    // Decided once, before the set changes. With three scripts shown and one ticked, the first
    // call ticks all three and the next unticks all three. Ticks on hidden scripts are left alone
    // either way.
    const bool deselect = allShownSelected();
    QSet<QString> selected = m_selected;
    for (int position : std::as_const(m_shown)) {
        const QString &id = m_industry.scripts().at(position).id();
        if (deselect)
            selected.remove(id);
        else
            selected.insert(id);
    }
    setSelected(std::move(selected));
}

void IndustryScriptsScreenState::importSelected() { launchDetached(importFlow(), QStringLiteral("importing scripts")); }

QCoro::Task<> IndustryScriptsScreenState::importFlow()
{
    // With nothing ticked the flow ends before any question is asked.
    if (m_selected.isEmpty())
        co_return;
    Dialogs *dialogs = m_deps.dialogs;
    Toasts *toasts = m_deps.toasts;
    PhraseStore *store = m_deps.store;
    // The step below captures these copies and not the screen itself, so what is imported is what
    // was ticked when the flow began.
    const ScriptIndustry industry = m_industry;
    const QSet<QString> selected = m_selected;
    // The leading :: is needed for the Chinese/English function: inside a QObject class a plain tr
    // would find QObject::tr.
    UserFlow flow{.label = QStringLiteral("importing scripts"),
                  .toasts = toasts,
                  .report = FailureReport::show,
                  .failureText = ::tr(QStringLiteral("导入失败，请重试"), QStringLiteral("Import failed. Please retry"))};
    QCoro::Task<> running = runUserFlow(
        this, &m_busy, std::move(flow),
        [dialogs, toasts, store, industry, selected](FlowScope &scope) -> QCoro::Task<> {
            // Without dialogs there is no way to ask and without a store nowhere to import to, so
            // the flow ends with no message.
            if (!dialogs || !store)
                co_return;
            ConfirmSpec spec;
            spec.title = ::tr(QStringLiteral("导入常用语"), QStringLiteral("Import to Phrases"));
            spec.text = ::tr(QStringLiteral("所选话术将导入对应的通用分组，同名分组自动合并。"),
                             QStringLiteral("Selected scripts go into the matching shared groups. Existing groups with "
                                            "the same name are merged."))
                + QLatin1Char('\n')
                + ::tr(QStringLiteral("导入后可在常用语中自由修改或删除。"),
                       QStringLiteral("Edit or delete imported text anytime in Phrases."));
            spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
            spec.okLabel = ::tr(QStringLiteral("确认导入"), QStringLiteral("Confirm import"));
            spec.key = QStringLiteral("import-scripts-dialog");
            QCoro::Task<bool> asking = dialogs->confirm(spec);
            QCoro::Task<bool> answered = scope.step(std::move(asking));
            // A refusal ends the flow here, before the store is touched; the ticks stay as they
            // were.
            if (!co_await std::move(answered))
                co_return;
            QCoro::Task<ImportResult> importing = scope.step(importScripts(store, industry, selected));
            const ImportResult result = co_await std::move(importing);
            // The import is already done at this point; without toasts only the message is left
            // out.
            if (toasts) {
                const int a = result.phrasesAdded;
                const int d = result.duplicatesSkipped;
                // The first number fills %1 and the second %2: 5 added and 2 skipped read
                // "Imported 5; skipped 2 duplicates."
                toasts->show(::tr(QStringLiteral("已导入 %1 条，跳过重复 %2 条。").arg(a).arg(d),
                                  QStringLiteral("Imported %1; skipped %2 duplicates.").arg(a).arg(d)),
                             kResultMs);
            }
        });
    co_await std::move(running);
}
