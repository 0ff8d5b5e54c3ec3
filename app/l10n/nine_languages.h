#pragma once

#include <QString>

// One text written out by hand in nine languages: simplified and traditional Chinese, English,
// Japanese, Korean, Spanish, French, German and Brazilian Portuguese. Every other interface
// language shows the English text. Records are compile-time constants.
struct CnText {
    const char *zh;
    const char *zhHant;
    const char *en;
    const char *ja;
    const char *ko;
    const char *es;
    const char *fr;
    const char *de;
    const char *ptBr;

    // The text for the current language, read anew at every call.
    QString text() const;
};

enum class AppLang;

// Whether a language is one of the nine a CnText is written in.
bool hasNineLanguageText(AppLang lang);
