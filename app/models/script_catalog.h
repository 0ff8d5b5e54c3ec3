#pragma once

#include <QList>
#include <QString>

// One group of the free script catalog.
struct ScriptGroup {
    QString id;
    QString name;
};

// One script of the catalog: its id (unique within its industry), the id of its catalog group and
// its text, taken unchanged.
struct SalesScript {
    QString id;
    QString groupId;
    QString text;
};

// One industry of the catalog: its scripts and the catalog's groups (shared by every industry),
// both in catalog order.
struct ScriptIndustry {
    QList<SalesScript> scripts;
    QList<ScriptGroup> groups;
};
