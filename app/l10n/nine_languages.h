#pragma once

#include <QString>

// A text written out in nine languages: simplified and traditional Chinese, Japanese, Korean,
// Spanish, French, German, Brazilian Portuguese, and English for every other language.
struct NineLanguageText {
    const char *zh;
    const char *zhHant;
    const char *ja;
    const char *ko;
    const char *es;
    const char *fr;
    const char *de;
    const char *ptBr;
    const char *other;

    // The text for the current language.
    QString current() const;
};
