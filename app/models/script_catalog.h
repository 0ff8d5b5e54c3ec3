#pragma once

#include <QList>
#include <QString>

// The records of the free script catalog, read-only once made. The catalog file's reader builds
// them (data/scripts_catalog.h); the catalog screens show them and the script import reads them.

// One group of the catalog: both texts are never blank.
class ScriptGroup {
public:
    ScriptGroup(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }

    bool operator==(const ScriptGroup &) const = default;

private:
    QString m_id;
    QString m_name;
};

// One script of the catalog: its id (unique within its industry; another industry may use it
// again), the id of its catalog group and its text, taken unchanged (never blank).
class SalesScript {
public:
    SalesScript(QString id, QString groupId, QString text)
        : m_id(std::move(id)), m_groupId(std::move(groupId)), m_text(std::move(text))
    {
    }

    const QString &id() const { return m_id; }
    const QString &groupId() const { return m_groupId; }
    const QString &text() const { return m_text; }

    bool operator==(const SalesScript &) const = default;

private:
    QString m_id;
    QString m_groupId;
    QString m_text;
};

// One industry of the catalog: the texts it is listed and searched by, a notice shown above its
// scripts (empty for none), its scripts and every group of the catalog (each industry carries the
// whole group list), both in catalog order.
class ScriptIndustry {
public:
    ScriptIndustry(QString name, QString englishName, QString description, QString notice, QList<SalesScript> scripts,
                   QList<ScriptGroup> groups)
        : m_name(std::move(name)), m_englishName(std::move(englishName)), m_description(std::move(description)),
          m_notice(std::move(notice)), m_scripts(std::move(scripts)), m_groups(std::move(groups))
    {
    }

    const QString &name() const { return m_name; }
    const QString &englishName() const { return m_englishName; }
    const QString &description() const { return m_description; }
    const QString &notice() const { return m_notice; }
    const QList<SalesScript> &scripts() const { return m_scripts; }
    const QList<ScriptGroup> &groups() const { return m_groups; }

    bool operator==(const ScriptIndustry &) const = default;

private:
    QString m_name;
    QString m_englishName;
    QString m_description;
    QString m_notice;
    QList<SalesScript> m_scripts;
    QList<ScriptGroup> m_groups;
};
