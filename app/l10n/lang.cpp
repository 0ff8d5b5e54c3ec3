#include "l10n/lang.h"

// Minimal table and lookup; the full language list, persistence and translation tables live in
// the complete implementation.

namespace {
QList<AppLangInfo> buildInfos()
{
    auto info = [](AppLang v, const char *code, const char *name, const char *label, QLocale loc) {
        return AppLangInfo{v, QString::fromUtf8(code), QString::fromUtf8(name), QString::fromUtf8(label), loc, loc};
    };
    return {info(AppLang::en, "en", "en", "English", QLocale(QLocale::English)),
            info(AppLang::zh, "zh", "zh", "中文", QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory))};
}
} // namespace

const AppLangInfo &appLangInfo(AppLang lang)
{
    static const QList<AppLangInfo> infos = buildInfos();
    for (const auto &i : infos)
        if (i.value == lang)
            return i;
    return infos.first();
}

const QList<AppLang> &allAppLangs()
{
    static const QList<AppLang> all = {AppLang::en, AppLang::zh};
    return all;
}

Lang::Lang() : m_current(AppLang::en) {}

Lang &Lang::instance()
{
    static Lang *lang = new Lang;
    return *lang;
}

AppLang Lang::current() { return instance().m_current; }
QCoro::Task<> Lang::load() { co_return; }
QCoro::Task<> Lang::set(AppLang lang)
{
    setCurrent(lang);
    co_return;
}
const QList<AppLang> &Lang::menuLanguages() { return allAppLangs(); }
bool Lang::isZh() { return current() == AppLang::zh || current() == AppLang::zhHant; }
AppLang Lang::resolveLocale(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese ? AppLang::zh : AppLang::en;
}
void Lang::setCurrent(AppLang lang)
{
    Lang &self = instance();
    if (self.m_current == lang)
        return;
    self.m_current = lang;
    emit self.currentChanged();
}
QString Lang::code() const { return appLangInfo(m_current).code; }
bool Lang::rightToLeft() const { return appLangInfo(m_current).locale.textDirection() == Qt::RightToLeft; }
QString Lang::tr(const QString &zh, const QString &en) const { return ::tr(zh, en); }

QString tr(const QString &zh, const QString &en)
{
    const AppLang cur = Lang::current();
    if (cur == AppLang::zh)
        return zh;
    if (cur == AppLang::en)
        return en;
    return localizedText(appLangInfo(cur).code, en, zh);
}

QString localizedText(const QString &code, const QString &en, const QString &zh)
{
    return code == QLatin1String("zh-Hant") ? zh : en;
}
