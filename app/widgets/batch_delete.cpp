/*
 * Tracks which ids are ticked in a multi-select mode and builds the warning and the question that
 * come before a deletion. The ids on offer and the ticked ids are each held twice, as a list for
 * order and as a set for quick lookup, so a method that alters one copy must alter the other
 * before it emits changed(). start() sets the ids on offer, ticking works only within them, and
 * retain() narrows both groups. confirmBatchDelete() takes its warning as ready text, which
 * deletionWarning() can supply.
 */
#include "widgets/batch_delete.h"

#include "l10n/lang.h"

bool BatchSelection::allSelected() const
{
    // Without this test an empty list would count as fully selected, because the loop below would
    // find nothing unticked.
    if (m_visible.isEmpty())
        return false;
    for (const auto &id : m_visible)
        if (!m_selectedSet.contains(id))
            return false;
    return true;
}

void BatchSelection::start(const QStringList &ids)
{
    m_active = true;
    m_visible.clear();
    m_visibleSet.clear();
    for (const auto &id : ids) {
        // Repeated ids are dropped so that list and set stay the same size: a, b, a is stored as
        // a, b.
        if (m_visibleSet.contains(id))
            continue;
        m_visibleSet.insert(id);
        m_visible << id;
    }
    m_selected.clear();
    m_selectedSet.clear();
    Q_EMIT changed();
}

void BatchSelection::toggle(const QString &id)
{
    if (!m_visibleSet.contains(id))
        return;
    // remove() reports whether the id was ticked, so one call both tests and unticks. The list
    // holds no duplicates, so removeOne() is enough to keep it in step.
    if (m_selectedSet.remove(id)) {
        m_selected.removeOne(id);
    } else {
        m_selectedSet.insert(id);
        m_selected << id;
    }
    Q_EMIT changed();
}

void BatchSelection::toggleAll()
{
    if (allSelected()) {
        m_selected.clear();
        m_selectedSet.clear();
    } else {
        // Ids already ticked keep their place and the rest follow: with a, b, c on offer and c
        // ticked, the result is c, a, b.
        for (const auto &id : m_visible) {
            if (!m_selectedSet.contains(id)) {
                m_selectedSet.insert(id);
                m_selected << id;
            }
        }
    }
    Q_EMIT changed();
}

void BatchSelection::finish()
{
    m_active = false;
    m_visible.clear();
    m_visibleSet.clear();
    m_selected.clear();
    m_selectedSet.clear();
    Q_EMIT changed();
}

void BatchSelection::retain(const QStringList &ids)
{
    const QSet<QString> keep(ids.begin(), ids.end());
    QStringList visible;
    for (const auto &id : m_visible)
        if (keep.contains(id))
            visible << id;
    QStringList selected;
    for (const auto &id : m_selected)
        if (keep.contains(id))
            selected << id;
    // Ids are only ever dropped here; those in the argument that were not on offer are not added.
    // If nothing was dropped, listeners get no signal.
    if (visible == m_visible && selected == m_selected)
        return;
    m_visible = visible;
    m_visibleSet = QSet<QString>(visible.begin(), visible.end());
    m_selected = selected;
    m_selectedSet = QSet<QString>(selected.begin(), selected.end());
    Q_EMIT changed();
}

QString deletionWarning(bool synced, bool otherDevices, int references)
{
    QString text;
    // otherDevices matters only when synced is true; an unsynced deletion gets the short text
    // whatever that flag says.
    if (!synced)
        text = tr(QStringLiteral("删除后不能恢复"), QStringLiteral("This cannot be undone."));
    else if (!otherDevices)
        text = tr(QStringLiteral("删除后云端也会删除，不能恢复"),
                  QStringLiteral("These items will also be deleted from the cloud. This cannot be undone."));
    else
        text = tr(QStringLiteral("删除后云端和其他设备也会删除，不能恢复"),
                  QStringLiteral("These items will also be deleted from the cloud and other devices. This cannot be "
                                 "undone."));
    if (references > 0) {
        text += QStringLiteral("\n\n");
        text += tr(QStringLiteral("有 {P0} 条常用语正在使用，删除后这些常用语里的图会消失。"),
                   QStringLiteral("{P0} phrase(s) are using these images. Deleting them will remove the images from "
                                  "those phrases."))
                    .replace(QStringLiteral("{P0}"), QString::number(references));
    }
    return text;
}

// The warning is taken by value, so the coroutine owns its copy while the dialog is open.
QCoro::Task<bool> confirmBatchDelete(Dialogs *dialogs, int count, QString warning)
{
    ConfirmSpec spec;
    spec.title = tr(QStringLiteral("删除选中的 {P0} 项？"), QStringLiteral("Delete {P0} selected item(s)?"))
                     .replace(QStringLiteral("{P0}"), QString::number(count));
    spec.text = warning;
    spec.cancelLabel = tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
    spec.okLabel = tr(QStringLiteral("删除"), QStringLiteral("Delete"));
    spec.destructive = true;
    spec.key = QStringLiteral("confirm-batch-delete");
    const bool yes = co_await dialogs->confirm(spec);
    co_return yes;
}
