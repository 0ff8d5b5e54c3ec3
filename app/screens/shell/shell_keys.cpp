/*
 * Turns keyboard commands into calls on the shell, the phrases tab and the navigator. Each command
 * returns true only when it acted, and those for the tabs first ask tabsInView.
 */
#include "screens/shell/shell_keys.h"

#include "screens/phrases/phrases_tab.h"
#include "screens/shell/main_shell.h"
#include "widgets/navigator.h"

ShellKeys::ShellKeys(Deps deps, QObject *parent)
    : QObject(parent), m_shell(deps.shell), m_navigator(deps.navigator), m_phrases(deps.phrases)
{
}

// Without a navigator, an open gate is enough.
bool ShellKeys::tabsInView() const
{
    return m_shell && m_shell->gateOpen() && (!m_navigator || m_navigator->isHomeCurrent());
}

bool ShellKeys::hasSearch(int tabId) { return tabId >= 0 && tabId <= 2; }

bool ShellKeys::selectTabAt(int position)
{
    if (!tabsInView())
        return false;
    // The position counts places in the bar, not tab ids: with [2, 0, 1, 3, 4], position 0 selects
    // tab 2.
    const QList<int> items = m_shell->navItems();
    if (position < 0 || position >= items.size())
        return false;
    m_shell->selectTab(items.at(position));
    return true;
}

bool ShellKeys::focusSearch()
{
    if (!tabsInView() || !hasSearch(m_shell->tab()))
        return false;
    Q_EMIT m_shell->searchRequested(m_shell->tab());
    return true;
}

bool ShellKeys::newPhrase()
{
    // Refused in batch mode, and also while no group is selected.
    if (!tabsInView() || !m_phrases || m_phrases->batchMode() || m_phrases->selectedGroupId().isEmpty())
        return false;
    m_phrases->requestNewPhrase();
    return true;
}

bool ShellKeys::back()
{
    // A dialog or sheet closes itself on Escape; the home has nothing to close.
    if (!m_navigator || m_navigator->isHomeCurrent() || m_navigator->currentRouteName() == QLatin1String("dialog"))
        return false;
    m_navigator->pop();
    return true;
}
