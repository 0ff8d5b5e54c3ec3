#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// The 29 interface languages, in declaration order.
enum class AppLang {
    en,
    zh,
    hi,
    es,
    ar,
    fr,
    bn,
    ptBr,
    ru,
    id,
    ur,
    de,
    ja,
    pa,
    jv,
    mr,
    te,
    vi,
    ta,
    ha,
    tr,
    ko,
    fa,
    sw,
    th,
    it,
    gu,
    kn,
    zhHant
};

struct AppLangInfo {
    AppLang value;
    QString code;      // "pt-BR", "zh-Hant", ...; the key of the translation table and of "language.txt"
    QString name;      // the value's name: "ptBr", "zhHant", ...
    QString label;     // the language's own name
    QLocale locale;    // its own locale
    QLocale uiLocale;  // handed to Qt for its own texts and formats (differs for jv and ha)
};

const AppLangInfo &appLangInfo(AppLang lang);
const QList<AppLang> &allAppLangs();  // declaration order
// The value whose code equals `code` exactly; nullopt when there is none.
std::optional<AppLang> appLangFromCode(const QString &code);

// The current interface language, observable, and its persistence in "language.txt".
//
// Lang::instance() is the QML singleton "Lang": QML reads `Lang.code` and calls `Lang.tr(zh, en)`.
class Lang : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY currentChanged)
    Q_PROPERTY(QString label READ label NOTIFY currentChanged)
    Q_PROPERTY(bool isZh READ isZhValue NOTIFY currentChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY currentChanged)
public:
    static Lang &instance();

    // The current language; on first use the one resolved from the platform's primary locale.
    static AppLang current();
    // Reads "language.txt" ("yue" is rewritten to "zh-Hant"). Never throws.
    static QCoro::Task<> load();
    // Switches the language and stores its code in "language.txt". Never throws.
    static QCoro::Task<> set(AppLang lang);
    // All 29 languages in the order of the language menu.
    static const QList<AppLang> &menuLanguages();
    // True for simplified and traditional Chinese.
    static bool isZh();
    static AppLang resolveLocale(const QLocale &locale);
    // The same for a locale name such as "zh_TW", "pt-PT" or the legacy "jw" and "in".
    static AppLang resolveLocale(const QString &localeName);
    // The language of the platform's primary locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    static AppLang platformLanguage();

    // Changes the current value without touching "language.txt" (start-up and tests).
    static void setCurrent(AppLang lang);

    QString code() const;
    QString label() const;
    bool isZhValue() const { return isZh(); }
    bool rightToLeft() const;

    // For QML: tr(zh, en) of the current language.
    Q_INVOKABLE QString tr(const QString &zh, const QString &en) const;
    // For QML: trn(zh, enOne, en, n), a text with a count.
    Q_INVOKABLE QString trn(const QString &zh, const QString &enOne, const QString &en, qint64 n) const;

Q_SIGNALS:
    void currentChanged();

private:
    Lang();
    AppLang m_current;
};

// The text of a Chinese/English pair in the current language. Inside a QObject subclass call it
// as ::tr(...): QObject's own static tr would otherwise hide it.
//
// A text that carries run-time values is built before the call, with the same values in both
// texts: ::tr(QStringLiteral("已选择 %1 项").arg(n), QStringLiteral("%1 selected").arg(n)).
// The translation table keeps it under the pattern key "{P0} selected" (see tools/l10n/README.md).
QString tr(const QString &zh, const QString &en);

// A text that holds a count, in the form the current language uses for n, with n in place of
// "{P0}": ::trn(u"共 {P0} 条常用语"_s, u"{P0} phrase"_s, u"{P0} phrases"_s, n). English takes enOne
// for 1 and en for any other count; the translation tables keep the forms under en (under zh for
// zh-Hant). Other placeholders ("{P1}", ...) are left for the caller to fill.
QString trn(const QString &zh, const QString &enOne, const QString &en, qint64 n);

// The translation of a pair into the language with the given code (note the order: en, then zh).
QString localizedText(const QString &code, const QString &en, const QString &zh);
// The form for the count n of a text with a count (not filled in); nullopt when the language's
// table lacks it.
std::optional<QString> localizedCountText(const QString &code, const QString &en, const QString &zh, qint64 n);
