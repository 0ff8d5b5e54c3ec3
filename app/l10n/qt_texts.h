#pragma once

#include <QLocale>
#include <QString>

// Qt's own texts (its standard button labels and the like) in the interface language: Qt's
// catalogue for the language, read from Qt's translations folder (Debian: qt6-translations-l10n)
// and installed in place of the one installed before. Qt has catalogues for some languages only;
// for the others, and for English, its texts stay English.
class QtTexts {
public:
    // Installs the catalogue for `locale`, removing the one installed before. True when one was
    // found. folder: where the catalogues are (default: Qt's translations folder).
    static bool apply(const QLocale &locale, const QString &folder = QString());
    // The catalogue's name part for a locale: "de", "zh_TW", "pt_BR"; empty for English.
    static QString catalogueName(const QLocale &locale);
};
