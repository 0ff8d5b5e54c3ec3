/*
 * Reads the script catalog in a coroutine, lists the industries that match the search and opens a
 * page for the chosen one. The constructor and retry() both start load(), which stores the result,
 * rebuilds the rows and then sets the new load state. Both kinds of page go through
 * showCatalogPage(), which holds a page's state object until the push completes and then deletes
 * it.
 */
#include "screens/catalog/free_scripts_screen.h"

#include "foundation/detached.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "screens/catalog/industry_scripts_screen.h"
#include "widgets/navigator.h"

FreeScriptsScreenState::FreeScriptsScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_industries(new RoleListModel<CatalogIndustryRow>(
          {{"position", [](const CatalogIndustryRow &r) { return QVariant(r.position); }},
           {"name", [](const CatalogIndustryRow &r) { return QVariant(r.industry.name()); }}},
          [](const CatalogIndustryRow &r) { return QString::number(r.position); }, this))
{
    // The language is looked up when the function runs, so a retry after a language change reads
    // the catalog of the new language.
    if (!m_deps.loadCatalog)
        m_deps.loadCatalog = [] { return ScriptsCatalog::load(appLangInfo(Lang::current()).code); };
    launchDetached(load(), QStringLiteral("reading the script catalog"));
}

FreeScriptsScreenState::~FreeScriptsScreenState() = default;

void FreeScriptsScreenState::setLoadState(LoadState state)
{
    if (state == m_loadState)
        return;
    m_loadState = state;
    emit loadStateChanged();
    // noMatch depends on the load state as well as on the rows, so it has to be announced here
    // too.
    emit shownChanged();
}

QCoro::Task<> FreeScriptsScreenState::load()
{
    // Only the newest reading counts.
    const int generation = ++m_generation;
    setLoadState(LoadState::Loading);
    // The screen may be destroyed while the reading is suspended, so after the wait this pointer
    // is tested before any member is touched.
    QPointer<FreeScriptsScreenState> self(this);
    std::optional<ScriptsCatalog> catalog;
    try {
        QCoro::Task<ScriptsCatalog> reading = m_deps.loadCatalog();
        catalog = co_await std::move(reading);
    } catch (const std::exception &e) {
        // The optional stays empty after an exception, and that is what becomes Failed below.
        qCWarning(lcScreens, "script catalog not read: %s", e.what());
    }
    if (!self || generation != m_generation)
        co_return;
    m_catalog = std::move(catalog);
    // The rows come before the state: noMatch is read on the change to Ready, and with the old
    // empty list it would be true for a moment.
    showIndustries();
    setLoadState(m_catalog ? LoadState::Ready : LoadState::Failed);
}

void FreeScriptsScreenState::retry()
{
    if (m_loadState == LoadState::Failed)
        launchDetached(load(), QStringLiteral("reading the script catalog"));
}

void FreeScriptsScreenState::setQuery(const QString &text)
{
    const QString query = text.trimmed().toLower();
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    showIndustries();
    emit shownChanged();
}

// The three texts are searched as one, so a query may run from the end of one into the start of
// the next.
bool FreeScriptsScreenState::matches(const ScriptIndustry &industry, const QString &query)
{
    const QString searched = industry.name() + QLatin1Char(' ') + industry.englishName() + QLatin1Char(' ')
        + industry.description();
    return searched.toLower().contains(query);
}

void FreeScriptsScreenState::showIndustries()
{
    QList<CatalogIndustryRow> rows;
    if (m_catalog) {
        const QList<ScriptIndustry> &all = m_catalog->industries();
        // The row keeps the catalog index, not its place in the list: if only industry 2 matches,
        // the single row has position 2, which openIndustry() can use directly.
        for (int i = 0; i < all.size(); ++i)
            if (matches(all.at(i), m_query))
                rows.append({i, all.at(i)});
    }
    m_industries->setRows(std::move(rows));
}

void FreeScriptsScreenState::openIndustry(int position)
{
    if (!m_catalog || position < 0 || position >= m_catalog->industries().size() || !m_deps.navigator)
        return;
    IndustryScriptsScreenState::Deps deps{.store = m_deps.store, .dialogs = m_deps.dialogs, .toasts = m_deps.toasts};
    auto *state = new IndustryScriptsScreenState(deps, m_catalog->industries().at(position), this);
    // Leaving the screen drops its ticks.
    launchDetached(showCatalogPage(m_deps.navigator, QStringLiteral("/free-scripts/industry"),
                                   QStringLiteral("IndustryScriptsScreen.qml"), state),
                   QStringLiteral("industry scripts page"));
}

QUrl catalogPageUrl(const QString &file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/catalog/") + file);
}

QCoro::Task<> showCatalogPage(Navigator *navigator, QString route, QString file, QObject *state)
{
    // The state has a parent that may delete it while the page is open; the guarded pointer then
    // turns null and it is not deleted twice.
    QPointer<QObject> owned(state);
    QPointer<Navigator> nav(navigator);
    if (nav) {
        const QVariantMap properties{{QStringLiteral("screen"), QVariant::fromValue<QObject *>(state)},
                                     {QStringLiteral("navigator"), QVariant::fromValue<QObject *>(nav.data())}};
        QCoro::Task<QVariant> shown = nav->push(std::move(route), catalogPageUrl(file), properties);
        co_await std::move(shown);
    }
    if (owned)
        owned->deleteLater();
}

QCoro::Task<> openFreeScripts(Navigator *navigator, FreeScriptsScreenState::Deps deps)
{
    if (!navigator)
        co_return;
    deps.navigator = navigator;
    // With the navigator as parent, the state also goes if the navigator is destroyed first.
    auto *state = new FreeScriptsScreenState(std::move(deps), navigator);
    QCoro::Task<> shown = showCatalogPage(navigator, QStringLiteral("/free-scripts"),
                                          QStringLiteral("FreeScriptsScreen.qml"), state);
    co_await std::move(shown);
}
