/*
 * Chooses the hand-written text of a CnText by the current language and tells which languages have
 * one.
 */
#include "l10n/nine_languages.h"

#include "l10n/lang.h"

bool hasNineLanguageText(AppLang lang)
{
    // Must list the languages that have a case in CnText::text(), plus English: one listed here
    // alone would show English instead of its table's translation.
    switch (lang) {
    case AppLang::zh:
    case AppLang::zhHant:
    case AppLang::en:
    case AppLang::ja:
    case AppLang::ko:
    case AppLang::es:
    case AppLang::fr:
    case AppLang::de:
    case AppLang::ptBr:
        return true;
    default:
        return false;
    }
}

QString CnText::text() const
{
    const char *text = en;
    switch (Lang::current()) {
    case AppLang::zh:
        text = zh;
        break;
    case AppLang::zhHant:
        text = zhHant;
        break;
    case AppLang::ja:
        text = ja;
        break;
    case AppLang::ko:
        text = ko;
        break;
    case AppLang::es:
        text = es;
        break;
    case AppLang::fr:
        text = fr;
        break;
    case AppLang::de:
        text = de;
        break;
    case AppLang::ptBr:
        text = ptBr;
        break;
    default:
        break;
    }
    return QString::fromUtf8(text);
}
