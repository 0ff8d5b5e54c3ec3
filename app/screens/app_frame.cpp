#include "screens/app_frame.h"

#include <QFile>

AppFrame::AppFrame(Deps deps, QObject *parent)
    : QObject(parent), m_shell(new MainShellState(std::move(deps.shell), this)),
      m_phrasesTab(new PhrasesTabState(std::move(deps.phrases), this)), m_dialogs(deps.dialogs), m_toasts(deps.toasts),
      m_attachNavigation(std::move(deps.attachNavigation))
{
}

AppFrame::~AppFrame() = default;

void AppFrame::attach(QObject *view)
{
    if (m_attachNavigation)
        m_attachNavigation(view);
}

QObject *AppFrame::tabState(int tabId) const
{
    switch (tabId) {
    case 0:
        return m_phrasesTab;
    default:
        return nullptr;
    }
}

bool AppFrame::hasQml(const QString &relativePath)
{
    return QFile::exists(QStringLiteral(":/qt/qml/Quipstow/") + relativePath);
}
