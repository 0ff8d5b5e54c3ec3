/*
 * Shows the document library as rows and sends a chosen file through the share sheet. rebuild()
 * derives the rows from the store at construction and after each change of it. A send looks the
 * item up again, copies its file on a worker under a cleaned name, and then shares the copy, all
 * inside one flow that holds m_busy. openKeyboardCloudScreen() creates the state, pushes the page
 * and disposes of the state once the page has closed.
 */
#include "companion/keyboard_cloud_screen.h"

#include "data/library_store.h"
#include "data/share_file_name.h"
#include "embedder/services/share_sheet.h"
#include "foundation/app_error.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/file_system.h"
#include "foundation/worker_task.h"
#include "l10n/lang.h"
#include "platform/file_staging.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kMessageMs = 4000;
constexpr qsizetype kMaxNameBytes = 255;

// The name shortened to at most kMaxNameBytes of UTF-8, cut before its extension.
QString capped(const QString &name)
{
    // The limit counts UTF-8 bytes and not characters: a name of 90 Chinese characters takes 270
    // bytes and is cut.
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension, dot included, may have up to 16 UTF-16 units; a longer tail is treated as
    // part of the name. A name whose only dot comes first, such as ".profile", has no extension.
    const QString ext = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString base = name.left(name.size() - ext.size());
    // Drops one character at a time, taking both halves of a surrogate pair together so that no
    // broken half is left. 300 letters "a" plus ".pdf" are 304 bytes and end as 251 letters plus
    // ".pdf", exactly 255.
    while (!base.isEmpty() && (base + ext).toUtf8().size() > kMaxNameBytes)
        base.chop(base.back().isLowSurrogate() && base.size() > 1 ? 2 : 1);
    return base + ext;
}
}  // namespace

// ---- the page ----

KeyboardCloudScreenState::KeyboardCloudScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_library(m_deps.library),
      m_model(new RoleListModel<KeyboardCloudRow>(
          {{"itemId", [](const KeyboardCloudRow &r) { return QVariant(r.id); }},
           {"name", [](const KeyboardCloudRow &r) { return QVariant(r.name); }},
           {"sizeText", [](const KeyboardCloudRow &r) { return QVariant(r.size); }},
           {"selected", [](const KeyboardCloudRow &r) { return QVariant(r.selected); }}},
          [](const KeyboardCloudRow &r) { return r.id; }, this)),
      m_busy([this]() { Q_EMIT busyChanged(); })
{
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
    if (m_library)
        connect(m_library, &LibraryStore::changed, this, &KeyboardCloudScreenState::rebuild);
    rebuild();
}

void KeyboardCloudScreenState::rebuild()
{
    // The store is held weakly; once it is gone the list is simply empty.
    const QList<LibraryItem> items = m_library ? ordered(m_library->items(), m_deps.itemId) : QList<LibraryItem>();
    QList<KeyboardCloudRow> rows;
    rows.reserve(items.size());
    bool found = false;
    for (const LibraryItem &item : items) {
        const bool selected = item.id() == m_deps.itemId;
        found = found || selected;
        rows.append({item.id(), item.name(), sizeText(item.size()), selected});
    }
    m_model->setRows(std::move(rows));
    // An empty id means that no particular item was handed over, so it does not count as missing.
    m_itemMissing = !m_deps.itemId.isEmpty() && !found;
    Q_EMIT itemsChanged();
}

QList<LibraryItem> KeyboardCloudScreenState::ordered(QList<LibraryItem> items, const QString &itemId)
{
    // Starts at 1 because an item already in front needs no move. With c handed over, a, b, c
    // becomes c, a, b; an id that is not found leaves the order as it was.
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (items.at(i).id() == itemId) {
            items.move(i, 0);
            break;
        }
    }
    return items;
}

QString KeyboardCloudScreenState::sizeText(qint64 bytes)
{
    // 524288 bytes give "0.5 MB"; a file of 20480 bytes is shown as "0.0 MB".
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString KeyboardCloudScreenState::safeName(const QString &displayName)
{
    const QString safe = shareSafeFileName(displayName);
    return safe.isEmpty() ? QStringLiteral("file") : capped(safe);
}

QString KeyboardCloudScreenState::stageCopy(const QString &root, const QString &source, const QString &name,
                                            qint64 cutoffMs, qint64 uniqueMicros)
{
    const UniqueFd rootfd = filestaging::openStagingRoot(root);
    filestaging::cleanOldFolders(root, cutoffMs, QByteArrayLiteral("export-"));
    // A new folder for each send lets the copy keep its plain display name even when the same file
    // is sent twice.
    const QByteArray folder =
        filestaging::makeFreshFolder(rootfd.get(), root, QByteArrayLiteral("export-"), uniqueMicros);
    const QString folderPath = root + QLatin1Char('/') + QString::fromLatin1(folder);
    // The folder is opened relative to the root's descriptor and the copy is written relative to
    // the folder's own; the text path serves just the error message and the result.
    const UniqueFd dirfd = openDirectoryAt(rootfd.get(), folder, Ownership::privateToUser);
    if (!dirfd.valid())
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot open ") + folderPath);
    filestaging::copyInto(dirfd.get(), QFile::encodeName(name), source);
    return folderPath + QLatin1Char('/') + name;
}

void KeyboardCloudScreenState::close()
{
    if (m_deps.close)
        m_deps.close();
}

void KeyboardCloudScreenState::send(const QString &itemId, QObject *button)
{
    launchDetached(share(itemId, button), QStringLiteral("sending a file from the keyboard's page"));
}

QCoro::Task<> KeyboardCloudScreenState::share(QString itemId, QObject *button)
{
    // The button can be destroyed while the copy is made, so it is tracked weakly and tested again
    // afterwards.
    QPointer<QObject> anchor(button);
    UserFlow flow;
    flow.label = QStringLiteral("sending a file from the keyboard's page");
    flow.toasts = m_deps.toasts;
    flow.failureText = ::tr(QStringLiteral("分享失败，请重试"), QStringLiteral("Could not share. Please try again."));
    flow.failureMs = kMessageMs;
    return runUserFlow(this, &m_busy, std::move(flow), [this, itemId, anchor](FlowScope &scope) -> QCoro::Task<> {
        // The row may be older than the library, so the item is looked up afresh. Throwing here
        // leads to the flow's general failure message.
        const std::optional<LibraryItem> item = m_library ? m_library->item(itemId) : std::nullopt;
        if (!item)
            throw AppError(AppError::Kind::state, QStringLiteral("the item is no longer in the library"));
        const QString source = m_library->fileOf(*item);
        // Returns instead of throwing, so the user reads this specific advice and not the general
        // failure text as well.
        if (!QFileInfo::exists(source)) {
            if (m_deps.toasts)
                m_deps.toasts->show(::tr(QStringLiteral("文件尚未下载到本机，请返回云空间下载后重试"),
                                         QStringLiteral("File is not on this device. Download it in Cloud Space and "
                                                        "try again.")),
                                    kMessageMs);
            co_return;
        }
        const QString root =
            m_deps.stagingRoot.isEmpty() ? privateTempDir() + QStringLiteral("/keyboard-share") : m_deps.stagingRoot;
        const QString name = safeName(item->name());
        // Now minus 86,400,000 ms, which is 24 hours.
        const qint64 cutoff = m_deps.clock->nowMs() - kStagedCopyMaxAgeMs;
        const qint64 micros = m_deps.clock->nowMicros();
        // The lambda captures values and calls a static method, so the worker never touches this
        // object, which may be destroyed while the copy runs.
        QCoro::Task<QString> staging = runOnWorker(
            [root, source, name, cutoff, micros]() { return stageCopy(root, source, name, cutoff, micros); });
        const QString copy = co_await scope.step(std::move(staging));
        if (!anchor)
            co_return;  // the row went while the copy was made
        if (!m_deps.shareSheet)
            throw AppError(AppError::Kind::platform, QStringLiteral("no share sheet"));
        ShareRequest request;
        request.files = {copy};
        if (m_deps.boxOf)
            request.anchor = m_deps.boxOf(anchor);
        // Awaited inside the flow, so the page stays busy until the share sheet's task ends.
        QCoro::Task<ShareResultStatus> sharing = m_deps.shareSheet->share(std::move(request));
        co_await scope.step(std::move(sharing));
    });
}

QCoro::Task<> openKeyboardCloudScreen(Navigator *navigator, KeyboardCloudScreenState::Deps deps)
{
    QPointer<Navigator> nav(navigator);
    if (!nav)
        co_return;
    // Overwrites a close handler set by the caller: the page leaves by popping this navigator.
    deps.close = popperOf(nav);
    // The state has no parent, so this coroutine has to dispose of it after the page closes. The
    // weak pointer covers a state that was already destroyed by then.
    QPointer<KeyboardCloudScreenState> state = new KeyboardCloudScreenState(std::move(deps));
    const QVariantMap properties{{QStringLiteral("screen"), QVariant::fromValue<QObject *>(state.data())}};
    const QUrl page(QStringLiteral("qrc:/qt/qml/QuipstowCompanion/companion/KeyboardCloudScreen.qml"));
    QCoro::Task<QVariant> shown = nav->push(KeyboardCloudScreenState::kRouteName, page, properties);
    co_await std::move(shown);
    // Deletion waits for the event loop, so calls still running on the state can return first.
    if (state)
        state->deleteLater();
}
