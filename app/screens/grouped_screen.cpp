/*
 * Holds a screen's search text and selected group and signals their changes; a new query also has
 * the list shown anew.
 */
#include "screens/grouped_screen.h"

#include "widgets/file_send_actions.h"

GroupedScreenState::GroupedScreenState(Seams seams, QObject *parent)
    : BatchScreenState(seams.toasts, seams.toastMs, seams.failureMs, parent), m_dialogs(seams.dialogs)
{
}

void GroupedScreenState::setQuery(const QString &query)
{
    if (query == m_query || !takesQuery())
        return;
    m_query = query;
    Q_EMIT queryChanged();
    // Blanks alone are no search: going from nothing to two blanks changes the query but leaves
    // searching false.
    const bool searching = !m_query.trimmed().isEmpty();
    if (searching != m_searching) {
        m_searching = searching;
        Q_EMIT searchingChanged();
        searchingToggled();
    }
    showList();
}

bool GroupedScreenState::setSelectedGroup(std::optional<QString> id)
{
    if (id == m_selectedGroupId)
        return false;
    m_selectedGroupId = std::move(id);
    Q_EMIT selectedGroupChanged();
    return true;
}
