#pragma once

#include "data/scripts_catalog.h"
#include "widgets/role_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;
class Navigator;
class PhraseStore;
class Toasts;

// One industry of the catalog as the list shows it: its place in the catalog and the industry.
struct CatalogIndustryRow {
    int position = 0;
    ScriptIndustry industry;
    bool operator==(const CatalogIndustryRow &) const = default;
};

// The free script catalog's first screen: the industries of the catalog in the interface
// language, narrowed by a search over their names and descriptions. The catalog is read when the
// screen opens and again on each retry after a failure; a language change while the screen is
// open does not read it again. Choosing an industry opens its scripts (IndustryScriptsScreenState).
// FreeScriptsScreen.qml shows it.
class FreeScriptsScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // No industry matches the search (only once the catalog is read).
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY shownChanged)
    // The industries shown: roles `position` (in the catalog) and `name`.
    Q_PROPERTY(QAbstractItemModel *industries READ industries CONSTANT)
public:
    enum class LoadState { Loading, Failed, Ready };
    Q_ENUM(LoadState)

    struct Deps {
        PhraseStore *store = nullptr;  // where imported scripts go
        Navigator *navigator = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        // Reads the catalog. Default: ScriptsCatalog::load for the interface language.
        std::function<QCoro::Task<ScriptsCatalog>()> loadCatalog;
    };

    // Starts reading the catalog.
    explicit FreeScriptsScreenState(Deps deps, QObject *parent = nullptr);
    ~FreeScriptsScreenState() override;

    LoadState loadState() const { return m_loadState; }
    QString query() const { return m_query; }
    // Keeps the text trimmed and in small letters.
    void setQuery(const QString &text);
    bool noMatch() const { return m_loadState == LoadState::Ready && m_industries->rowCount() == 0; }
    RoleListModel<CatalogIndustryRow> *industries() const { return m_industries; }
    // The catalog read, once it is.
    const std::optional<ScriptsCatalog> &catalog() const { return m_catalog; }

    // After a failure: reads the catalog again.
    Q_INVOKABLE void retry();
    // Opens the scripts of the industry at this place of the catalog.
    Q_INVOKABLE void openIndustry(int position);

    // Reads the catalog (what the screen does when it opens and on retry).
    QCoro::Task<> load();

    // Whether an industry matches a query already trimmed and in small letters (the empty query
    // matches every industry).
    static bool matches(const ScriptIndustry &industry, const QString &query);

Q_SIGNALS:
    void loadStateChanged();
    void queryChanged();
    void shownChanged();

private:
    void setLoadState(LoadState state);
    void showIndustries();

    Deps m_deps;
    LoadState m_loadState = LoadState::Loading;
    QString m_query;
    std::optional<ScriptsCatalog> m_catalog;
    int m_generation = 0;
    RoleListModel<CatalogIndustryRow> *m_industries;
};

// Pushes the catalog ("/free-scripts") on the navigator and completes when it is gone. The
// screen's state lives as long as the page.
QCoro::Task<> openFreeScripts(Navigator *navigator, FreeScriptsScreenState::Deps deps);

// The view of a page of the catalog ("FreeScriptsScreen.qml").
QUrl catalogPageUrl(const QString &file);

// Pushes a page of the catalog with its state (as `screen`) and the navigator, and completes when
// it is gone; the state is deleted then (at once without a navigator).
QCoro::Task<> showCatalogPage(Navigator *navigator, QString route, QString file, QObject *state);
