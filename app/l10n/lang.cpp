/*
 * Keeps the table of interface languages, picks one from the platform or from "language.txt", and
 * turns Chinese/English pairs into text for it. buildInfos() fills one row per AppLang value, and
 * the lookups read that single list. The singleton starts on the platform language; load() and
 * set() go through setCurrent(), which emits currentChanged. The free tr() and trn() read the
 * current value at each call, answer the plain zh and en cases themselves and pass the other
 * languages on to the translation tables.
 */
#include "l10n/lang.h"
#include "foundation/logging.h"

#include "foundation/file_storage.h"

#include <QDebug>

namespace {

QLocale bareLocale(const char *code) { return QLocale(QLocale::codeToLanguage(QString::fromLatin1(code))); }

QList<AppLangInfo> buildInfos()
{
    auto info = [](AppLang v, const char *code, const char *name, const char *label, QLocale loc,
                   std::optional<QLocale> ui = std::nullopt) {
        return AppLangInfo{v,   QString::fromUtf8(code), QString::fromUtf8(name), QString::fromUtf8(label),
                           loc, ui ? *ui : loc};
    };
    // For languages whose code doubles as the enum value's name, so one string fills both fields.
    auto plain = [&](AppLang v, const char *code, const char *label) {
        return info(v, code, code, label, bareLocale(code));
    };
    const QLocale hans(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
    const QLocale hant(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory);
    const QLocale ptBr(QLocale::Portuguese, QLocale::AnyScript, QLocale::Brazil);
    // Declaration order of AppLang.
    return {
        plain(AppLang::en, "en", "English"),
        info(AppLang::zh, "zh", "zh", "中文", hans),
        plain(AppLang::hi, "hi", "हिन्दी"),
        plain(AppLang::es, "es", "Español"),
        plain(AppLang::ar, "ar", "العربية"),
        plain(AppLang::fr, "fr", "Français"),
        plain(AppLang::bn, "bn", "বাংলা"),
        info(AppLang::ptBr, "pt-BR", "ptBr", "Português (Brasil)", ptBr),
        plain(AppLang::ru, "ru", "Русский"),
        plain(AppLang::id, "id", "Bahasa Indonesia"),
        plain(AppLang::ur, "ur", "اردو"),
        plain(AppLang::de, "de", "Deutsch"),
        plain(AppLang::ja, "ja", "日本語"),
        plain(AppLang::pa, "pa", "ਪੰਜਾਬੀ"),
        // Qt has no texts of its own for Javanese and Hausa.
        info(AppLang::jv, "jv", "jv", "Basa Jawa", bareLocale("jv"), bareLocale("id")),
        plain(AppLang::mr, "mr", "मराठी"),
        plain(AppLang::te, "te", "తెలుగు"),
        plain(AppLang::vi, "vi", "Tiếng Việt"),
        plain(AppLang::ta, "ta", "தமிழ்"),
        info(AppLang::ha, "ha", "ha", "Hausa", bareLocale("ha"), bareLocale("en")),
        plain(AppLang::tr, "tr", "Türkçe"),
        plain(AppLang::ko, "ko", "한국어"),
        plain(AppLang::fa, "fa", "فارسی"),
        plain(AppLang::sw, "sw", "Kiswahili"),
        plain(AppLang::th, "th", "ไทย"),
        plain(AppLang::it, "it", "Italiano"),
        plain(AppLang::gu, "gu", "ગુજરાતી"),
        plain(AppLang::kn, "kn", "ಕನ್ನಡ"),
        info(AppLang::zhHant, "zh-Hant", "zhHant", "繁體中文", hant),
    };
}

const QList<AppLangInfo> &infos()
{
    static const QList<AppLangInfo> all = buildInfos();
    return all;
}

FileStorage &languageFile()
{
    static FileStorage storage(QStringLiteral("language.txt"));
    return storage;
}

}  // namespace

// The enum value is the index, so the rows in buildInfos() must stand in the order of AppLang: hi
// has the value 2 and must be the third row.
const AppLangInfo &appLangInfo(AppLang lang) { return infos().at(static_cast<int>(lang)); }

const QList<AppLang> &allAppLangs()
{
    static const QList<AppLang> all = [] {
        QList<AppLang> list;
        for (const auto &i : infos())
            list.append(i.value);
        return list;
    }();
    return all;
}

std::optional<AppLang> appLangFromCode(const QString &code)
{
    for (const auto &i : infos())
        if (i.code == code)
            return i.value;
    return std::nullopt;
}

Lang::Lang() : m_current(platformLanguage()) {}

Lang &Lang::instance()
{
    // Created on first use and never deleted, so references handed out stay valid until the
    // process ends.
    static Lang *lang = new Lang;
    return *lang;
}

AppLang Lang::current() { return instance().m_current; }

// Leaves the current language alone when the file is missing, unreadable, blank or holds a text
// that matches no row.
QCoro::Task<> Lang::load()
{
    std::optional<QString> stored;
    try {
        stored = co_await languageFile().read();
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "Lang: cannot read language.txt: %s", e.what());
        co_return;
    }
    if (!stored)
        co_return;
    const QString text = stored->trimmed();
    // "yue" is in no row of the table, so the loop below would skip it. The switch comes before
    // the rewrite, so a failing write still leaves the language in effect for this run.
    if (text == QLatin1String("yue")) {
        setCurrent(AppLang::zhHant);
        // (A named local: GCC 12 mishandles temporaries built inside a co_await expression.)
        const QString code = appLangInfo(AppLang::zhHant).code;
        try {
            co_await languageFile().write(code);
        } catch (const std::exception &e) {
            qCWarning(lcStorage, "Lang: cannot rewrite language.txt: %s", e.what());
        }
        co_return;
    }
    if (text.isEmpty())
        co_return;
    for (const auto &i : infos()) {
        // The name is accepted beside the code, so a file holding "ptBr" works like one holding
        // "pt-BR".
        if (i.code == text || i.name == text) {
            setCurrent(i.value);
            co_return;
        }
    }
}

QCoro::Task<> Lang::set(AppLang lang)
{
    // Switches before storing, so listeners react at once and a failed write does not undo the
    // switch.
    setCurrent(lang);
    const QString code = appLangInfo(lang).code;
    try {
        co_await languageFile().write(code);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "Lang: cannot write language.txt: %s", e.what());
    }
}

const QList<AppLang> &Lang::menuLanguages()
{
    static const QList<AppLang> menu = {
        AppLang::en, AppLang::zh, AppLang::zhHant, AppLang::de, AppLang::fr, AppLang::ja, AppLang::ko, AppLang::it,
        AppLang::es, AppLang::ar, AppLang::ptBr,   AppLang::ru, AppLang::tr, AppLang::th, AppLang::id, AppLang::vi,
        AppLang::fa, AppLang::hi, AppLang::ta,     AppLang::te, AppLang::mr, AppLang::gu, AppLang::kn, AppLang::pa,
        AppLang::jv, AppLang::bn, AppLang::ur,     AppLang::sw, AppLang::ha};
    return menu;
}

bool Lang::isZh() { return current() == AppLang::zh || current() == AppLang::zhHant; }

AppLang Lang::resolveLocale(const QLocale &locale)
{
    const QString code = QLocale::languageToCode(locale.language());
    const QLocale::Script script = locale.script();
    if (code == QLatin1String("yue"))
        return script == QLocale::SimplifiedHanScript ? AppLang::zh : AppLang::zhHant;
    // For Chinese the script decides first, and the territory counts only when the locale names no
    // script: AnyScript with HongKong gives zhHant, AnyScript with Singapore gives zh.
    if (code == QLatin1String("zh")) {
        if (script == QLocale::TraditionalHanScript)
            return AppLang::zhHant;
        if (script != QLocale::AnyScript)
            return AppLang::zh;
        const QLocale::Territory t = locale.territory();
        return t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao ? AppLang::zhHant : AppLang::zh;
    }
    // The table's code is "pt-BR", which the loop below would not match against a bare "pt". Every
    // territory lands here, Portugal included.
    if (code == QLatin1String("pt"))
        return AppLang::ptBr;
    for (const auto &i : infos())
        if (i.code == code)
            return i.value;
    return AppLang::en;
}

AppLang Lang::resolveLocale(const QString &localeName)
{
    // Qt no longer knows the withdrawn codes "jw" (Javanese) and "in" (Indonesian).
    QString name = localeName.trimmed();
    // POSIX names may carry a code set or modifier: "de_DE.UTF-8", "sr_RS@latin".
    for (QChar cut : {QLatin1Char('.'), QLatin1Char('@')}) {
        if (const qsizetype at = name.indexOf(cut); at >= 0)
            name.truncate(at);
    }
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    // rest keeps its underscore, so "in_ID" splits into "in" and "_ID" and becomes "id_ID".
    // Without an underscore rest is empty and the whole name is the language.
    const qsizetype end = name.indexOf(QLatin1Char('_'));
    const QString language = name.left(end < 0 ? name.size() : end).toLower();
    const QString rest = end < 0 ? QString() : name.mid(end);
    if (language == QLatin1String("jw"))
        name = QLatin1String("jv") + rest;
    else if (language == QLatin1String("in"))
        name = QLatin1String("id") + rest;
    return resolveLocale(QLocale(name));
}

AppLang Lang::platformLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first UI language counts: if the table lacks it the result is English, even when a
    // later entry would match.
    return languages.isEmpty() ? resolveLocale(QLocale::system()) : resolveLocale(languages.first());
}

void Lang::setCurrent(AppLang lang)
{
    Lang &self = instance();
    // Setting the same language again emits nothing, so bindings are not evaluated for no change.
    if (self.m_current == lang)
        return;
    self.m_current = lang;
    emit self.currentChanged();
}

QString Lang::code() const { return appLangInfo(m_current).code; }
QString Lang::label() const { return appLangInfo(m_current).label; }
bool Lang::rightToLeft() const { return appLangInfo(m_current).locale.textDirection() == Qt::RightToLeft; }
// The :: is needed: a plain tr would find this member and call itself.
QString Lang::tr(const QString &zh, const QString &en) const { return ::tr(zh, en); }

QString Lang::trn(const QString &zh, const QString &enOne, const QString &en, qint64 n) const
{
    return ::trn(zh, enOne, en, n);
}

QString tr(const QString &zh, const QString &en)
{
    const AppLang cur = Lang::current();
    if (cur == AppLang::zh)
        return zh;
    if (cur == AppLang::en)
        return en;
    // Traditional Chinese goes through the tables too; localizedText() looks it up by the Chinese
    // text and the other languages by the English one.
    return localizedText(appLangInfo(cur).code, en, zh);
}

QString trn(const QString &zh, const QString &enOne, const QString &en, qint64 n)
{
    const AppLang cur = Lang::current();
    QString text;
    if (cur == AppLang::zh) {
        text = zh;
    } else if (cur == AppLang::en) {
        text = n == 1 ? enOne : en;
    } else {
        const auto found = localizedCountText(appLangInfo(cur).code, en, zh, n);
        // Without a table form, zhHant shows the simplified text and the rest show English in the
        // form for n: 1 gives enOne, 0 or 2 gives en.
        text = found ? *found : cur == AppLang::zhHant ? zh : n == 1 ? enOne : en;
    }
    // text is a local copy, so the caller's strings keep their placeholder. The fill runs after
    // every branch, because the table forms arrive unfilled as well.
    return text.replace(QStringLiteral("{P0}"), QString::number(n));
}
