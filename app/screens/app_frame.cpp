#include "screens/app_frame.h"

#include "data/library_store.h"

#include <QFile>

namespace {
QCoro::Task<> downloadThrough(QPointer<MainShellState> shell)
{
    if (shell)
        co_await shell->downloadMissing();
}

// A library screen asks the shell whether items are in the cloud and to download missing files.
LibraryScreenState::Deps libraryDeps(LibraryScreenState::Deps deps, MainShellState *shell)
{
    QPointer<MainShellState> alive(shell);
    LibraryStore *library = deps.library;
    if (!deps.itemsSynced)
        deps.itemsSynced = [alive, library](const QList<LibraryItem> &items) {
            QStringList ids;
            for (const LibraryItem &i : items)
                ids << i.id();
            return alive && alive->itemsSynced(library, ids);
        };
    if (!deps.downloadMissing)
        deps.downloadMissing = [alive]() { return downloadThrough(alive); };
    return deps;
}
}  // namespace

AppFrame::AppFrame(Deps deps, QObject *parent)
    : QObject(parent), m_shell(new MainShellState(std::move(deps.shell), this)),
      m_phrasesTab(new PhrasesTabState(std::move(deps.phrases), this)),
      m_imagesTab(new LibraryScreenState(libraryDeps(std::move(deps.images), m_shell), this)),
      m_cloudTab(new LibraryScreenState(libraryDeps(std::move(deps.cloud), m_shell), this)),
      m_clipboardTab(new ClipboardScreenState(std::move(deps.clipboard), this)), m_dialogs(deps.dialogs),
      m_toasts(deps.toasts), m_attachNavigation(std::move(deps.attachNavigation))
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
    case 1:
        return m_imagesTab;
    case 2:
        return m_cloudTab;
    case 3:
        return m_clipboardTab;
    default:
        return nullptr;
    }
}

bool AppFrame::hasQml(const QString &relativePath)
{
    return QFile::exists(QStringLiteral(":/qt/qml/Quipstow/") + relativePath);
}
