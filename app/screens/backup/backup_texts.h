#pragma once

#include "data/backup_export.h"
#include "data/table_import.h"
#include "data/xlsx_writer.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// The texts the backup, the template and the import need from the interface language. The data
// layer never translates: it gets them from here.

// Gives the text of a Chinese/English pair in some language.
using PairText = std::function<QString(const QString &zh, const QString &en)>;

// The header of the backup sheet (six texts) and of the template (five texts) in a language.
QStringList backupSheetHeader(const PairText &tr);
QStringList templateHeader(const PairText &tr);
// The header of the backup sheet's same-name group column in a language.
QString backupSiblingHeader(const PairText &tr);

// The backup sheet's header and name in the current language.
BackupExportTexts backupExportTexts();
// The template's texts in the current language.
TemplateTexts templateTexts();
// Header words of every interface language (so a backup or template written under any of them
// reads back under any other), with the fallback group named in the current language.
ImportVocabulary importVocabulary();

// The resource path of the zip-guide picture: the Chinese one for simplified and traditional
// Chinese, the English one otherwise.
QString zipGuideAsset();

// The user's words for why an import failed: the message of a BackupFormatException, the finished
// text an AppError carries, or a plain sentence for its kind.
QString importFailureText(const std::exception &error);
// The user's words for why an export or a template download failed: a library too large for one
// backup says so; anything else is worded by errorMessage, never as an import's failure.
QString exportFailureText(const std::exception &error);
