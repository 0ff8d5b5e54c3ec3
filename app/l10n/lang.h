#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The 29 interface languages, in declaration order.
enum class AppLang {
    en, zh, hi, es, ar, fr, bn, ptBr, ru, id, ur, de, ja, pa, jv, mr, te, vi, ta, ha, tr, ko, fa, sw, th, it, gu,
    kn, zhHant
};

struct AppLangInfo {
    AppLang value;
    QString code;      // "pt-BR", "zh-Hant", ...; the key of the translation table and of "language.txt"
    QString name;      // the value's name: "ptBr", "zhHant", ...
    QString label;     // the language's own name
    QLocale locale;    // its own locale
    QLocale uiLocale;  // handed to Qt for its own texts and formats
};

const AppLangInfo &appLangInfo(AppLang lang);
const QList<AppLang> &allAppLangs(); // declaration order

// The current interface language, observable, and its persistence in "language.txt".
class Lang : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY currentChanged)
    Q_PROPERTY(bool isZh READ isZhValue NOTIFY currentChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY currentChanged)
public:
    static Lang &instance();

    static AppLang current();
    static QCoro::Task<> load();
    static QCoro::Task<> set(AppLang lang);
    static const QList<AppLang> &menuLanguages();
    static bool isZh();
    static AppLang resolveLocale(const QLocale &locale);

    // Changes the current value without touching "language.txt" (start-up and tests).
    static void setCurrent(AppLang lang);

    QString code() const;
    bool isZhValue() const { return isZh(); }
    bool rightToLeft() const;

    // For QML: tr(zh, en) of the current language.
    Q_INVOKABLE QString tr(const QString &zh, const QString &en) const;

Q_SIGNALS:
    void currentChanged();

private:
    Lang();
    AppLang m_current;
};

// The text of a Chinese/English pair in the current language. Inside a QObject subclass call it
// as ::tr(...): QObject's own static tr would otherwise hide it.
QString tr(const QString &zh, const QString &en);

// The translation of a pair into the language with the given code (note the order: en, then zh).
QString localizedText(const QString &code, const QString &en, const QString &zh);
