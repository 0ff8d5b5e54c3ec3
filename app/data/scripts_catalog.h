#pragma once

#include "models/script_catalog.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

// The free script catalog that ships with the program: one file per interface language, read-only.
class ScriptsCatalog {
public:
    // Where the catalog files are compiled into the resources: "catalog.<code>.json" inside.
    static inline const QString kAssetFolder = QStringLiteral(":/assets/scripts");
    // The largest catalog file read.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    explicit ScriptsCatalog(QList<ScriptIndustry> industries = {}) : m_industries(std::move(industries)) {}

    // The industries in file order.
    const QList<ScriptIndustry> &industries() const { return m_industries; }

    // Reads "catalog.<languageCode>.json" from the folder (the resources' by default) on the thread
    // pool and builds the catalog with fromJson. There is no fallback to another language: a
    // missing file fails like a damaged one. Fails with AppError: storage when the file cannot be
    // read (or is larger than kMaxFileBytes), format for bad JSON, a value other than an object,
    // or content fromJson rejects.
    static QCoro::Task<ScriptsCatalog> load(QString languageCode, QString folder = kAssetFolder);

    // Builds the catalog from the decoded file, or fails with AppError (format) whose text names
    // the first rule broken, checked in this order:
    //   "Unsupported script catalog"  "schemaVersion" is not the number 2;
    //   "Invalid script groups"       "groups" is not a non-empty list of {"id", "name"} texts, an
    //                                 id or a name is blank after trimming, or two ids are equal;
    //   then per industry in file order:
    //   "Duplicate industry"          its "id" is empty or was seen before;
    //   then per script of it in file order:
    //   "Invalid script"              its "id" is empty or used before in this industry, or its
    //                                 "text" is blank after trimming;
    //   "Unknown script group"        its "groupId" names no group;
    //   and then the industry's "name", "englishName", "description" (texts) and "notice" (a text,
    //   or null or absent for none) are read.
    // A missing key or a value of another kind where a text, list or object is expected rejects
    // the catalog too ("Invalid script catalog" where no rule above reads that value). Keys not
    // named here are ignored. No partial catalog is ever returned.
    static ScriptsCatalog fromJson(const nlohmann::ordered_json &json);

    // The file name of a language's catalog.
    static QString fileName(const QString &languageCode);

private:
    QList<ScriptIndustry> m_industries;
};
