#include "screens/phrase_edit/phrase_edit_screen.h"

#include "data/phrase_attachments.h"
#include "data/phrase_store.h"
#include "embedder/services/file_picker.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QVariantMap>

// ---- EditorFileModel ----

int EditorFileModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant EditorFileModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case NameRole:
        return row.name;
    case KindRole:
        return row.kind;
    case PathRole:
        return row.path;
    case SizeRole:
        return double(row.size);
    default:
        return {};
    }
}

QHash<int, QByteArray> EditorFileModel::roleNames() const
{
    return {{NameRole, "name"}, {KindRole, "kind"}, {TitleRole, "title"}, {PathRole, "path"}, {SizeRole, "size"}};
}

void EditorFileModel::setRows(QList<Row> rows)
{
    syncRows(
        m_rows, std::move(rows), [](const Row &r) { return r.name; }, std::equal_to<Row>());
}

// ---- PhraseEditScreenState ----

namespace {

// Tries each way of leaving a file behind: only names the editor stored itself reach here, and
// the store keeps any file a phrase still names.
void deleteStoredFile(QPointer<PhraseStore> store, const QString &name)
{
    if (!store)
        return;
    launchDetached(store->deleteImageFile(name), QStringLiteral("deleting a file the editor stored"));
}

QString ingestMessage(const IngestResult &r)
{
    if (r.overLimit > 0)
        return ::tr(QStringLiteral("每条最多 9 个附件，多选的已忽略"),
                    QStringLiteral("At most 9 attachments per phrase; extra ones were ignored"));
    if (r.tooBig > 0)
        return ::tr(QStringLiteral("视频不超过 50 MB、文件不超过 20 MB，超出的已忽略"),
                    QStringLiteral("Videos up to 50 MB and files up to 20 MB; larger ones were ignored"));
    if (r.unsupported > 0)
        return ::tr(QStringLiteral("有的文件类型不支持，已忽略"),
                    QStringLiteral("Some files have an unsupported type and were ignored"));
    if (r.failed > 0)
        return ::tr(QStringLiteral("有的文件无法使用"), QStringLiteral("Some files could not be used"));
    return {};
}

QList<PickedItem> pickedItems(const QStringList &paths)
{
    QList<PickedItem> items;
    for (const QString &path : paths)
        items << PickedItem{path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), path};
    return items;
}

// Same entries, order aside.
template <typename T> bool sameEntries(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (const T &x : a)
        if (!b.contains(x))
            return false;
    return true;
}

}  // namespace

PhraseEditScreenState::PhraseEditScreenState(Deps deps, QString groupId, std::optional<Phrase> phrase, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_phrase(std::move(phrase)), m_groupId(std::move(groupId)),
      m_busy([this] { Q_EMIT busyChanged(); }), m_groups(new GroupListModel(this)), m_files(new EditorFileModel(this))
{
    if (m_phrase) {
        m_text = m_phrase->content();
        m_images = m_phrase->images();
        m_attachments = m_phrase->attachments();
        m_groupId = m_phrase->groupId();
    }
    if (m_deps.store) {
        connect(m_deps.store, &PhraseRepository::groupsChanged, this, &PhraseEditScreenState::showGroups);
        connect(m_deps.store, &PhraseRepository::replaced, this, &PhraseEditScreenState::showGroups);
    }
    showGroups();
    showFiles();
}

PhraseEditScreenState::~PhraseEditScreenState() { dispose(); }

void PhraseEditScreenState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

bool PhraseEditScreenState::hasUnsaved() const
{
    const QString text = m_text.trimmed();
    if (!m_phrase)
        return !text.isEmpty() || !m_images.isEmpty() || !m_attachments.isEmpty();
    return text != m_phrase->content().trimmed() || m_groupId != m_phrase->groupId()
        || !sameEntries(m_images, m_phrase->images()) || !sameEntries(m_attachments, m_phrase->attachments());
}

void PhraseEditScreenState::chooseGroup(const QString &groupId)
{
    if (groupId.isEmpty() || groupId == m_groupId)
        return;
    m_groupId = groupId;
    Q_EMIT groupIdChanged();
    showGroups();
}

void PhraseEditScreenState::showGroups()
{
    QList<GroupListModel::Row> rows;
    int shown = -1;
    if (m_deps.store) {
        for (const PhraseGroup &g : m_deps.store->groups()) {
            GroupListModel::Row row;
            row.id = g.id();
            row.name = g.name();
            row.label = m_deps.store->groupLabel(g);
            row.depth = m_deps.store->groupDepth(g);
            if (g.id() == m_groupId)
                shown = int(rows.size());
            rows << row;
        }
    }
    if (shown < 0 && !rows.isEmpty())
        shown = 0;
    m_groups->setRows(std::move(rows));
    if (shown != m_shownGroupIndex) {
        m_shownGroupIndex = shown;
        Q_EMIT shownGroupIndexChanged();
    }
}

std::optional<QString> PhraseEditScreenState::targetGroup() const
{
    if (!m_deps.store)
        return std::nullopt;
    if (m_deps.store->groupById(m_groupId))
        return m_groupId;
    // The draft's group went away while the editor was open: the picker shows the first group,
    // and that is where the phrase goes, not into a group nobody can see.
    const QList<PhraseGroup> groups = m_deps.store->groups();
    if (groups.isEmpty())
        return std::nullopt;
    return groups.first().id();
}

void PhraseEditScreenState::showFiles()
{
    QList<EditorFileModel::Row> rows;
    const auto pathOf = [this](const QString &name) {
        if (!m_deps.store)
            return QString();
        try {
            return m_deps.store->imageFile(name);
        } catch (const std::exception &) {
            return QString();
        }
    };
    for (const QString &name : std::as_const(m_images))
        rows << EditorFileModel::Row{name, QStringLiteral("image"), name, pathOf(name), 0};
    for (const PhraseAttachment &a : std::as_const(m_attachments))
        rows << EditorFileModel::Row{a.name(), attachmentKindName(a.kind()), a.title(), pathOf(a.name()), a.size()};
    const int before = int(m_files->rows().size());
    m_files->setRows(std::move(rows));
    if (before != total())
        Q_EMIT totalChanged();
}

void PhraseEditScreenState::toast(const QString &text)
{
    if (m_closed || !m_deps.toasts || text.isEmpty())
        return;
    m_deps.toasts->show(text, kToastMs);
}

// ---- taps ----

void PhraseEditScreenState::save() { launchDetached(saveAsync(), QStringLiteral("saving a phrase")); }

void PhraseEditScreenState::deletePhrase() { launchDetached(deleteAsync(), QStringLiteral("deleting a phrase")); }

void PhraseEditScreenState::openAddMenu()
{
    launchDetached(openAddMenuAsync(), QStringLiteral("adding files to a phrase"));
}

void PhraseEditScreenState::leave()
{
    if (!m_closed && m_deps.close)
        m_deps.close();
}

void PhraseEditScreenState::removeImage(const QString &name)
{
    if (!m_images.removeOne(name))
        return;
    deleteAdded(name);
    showFiles();
}

void PhraseEditScreenState::removeAttachment(const QString &name)
{
    const auto it = std::find_if(m_attachments.begin(), m_attachments.end(),
                                 [&name](const PhraseAttachment &a) { return a.name() == name; });
    if (it == m_attachments.end())
        return;
    m_attachments.erase(it);
    deleteAdded(name);
    showFiles();
}

void PhraseEditScreenState::deleteAdded(const QString &name)
{
    // A file of the stored phrase stays: the store deletes it once a save drops it.
    if (m_addedFiles.remove(name))
        deleteStoredFile(m_deps.store, name);
}

// ---- flows ----

QCoro::Task<> PhraseEditScreenState::write(QString text)
{
    QPointer<PhraseStore> store(m_deps.store);
    if (!store)
        throw AppError(AppError::Kind::state, QStringLiteral("phrase store closed"));
    const std::optional<QString> group = targetGroup();
    if (!group)
        throw AppError(AppError::Reason::noGroup, QStringLiteral("no group"));
    const QStringList images = m_images;
    const QList<PhraseAttachment> attachments = m_attachments;
    if (!m_phrase) {
        QCoro::Task<Phrase> adding = store->addPhrase(*group, text, attachments, images);
        co_await std::move(adding);
    } else {
        PhraseChanges changes;
        changes.content = text;
        changes.images = images;
        changes.attachments = attachments;
        changes.groupId = *group;
        const QString id = m_phrase->id();
        QCoro::Task<> updating = store->updatePhrase(id, changes);
        co_await std::move(updating);
    }
}

QCoro::Task<> PhraseEditScreenState::saveAsync()
{
    const QString text = m_text.trimmed();
    if (text.isEmpty() || m_busy.isSet() || m_closed)
        co_return;
    // Named locals: GCC 12 mishandles temporaries built inside a co_await expression.
    const std::function<QCoro::Task<>(FlowScope &)> body = [this, text](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<> writing = write(text);
        co_await scope.step(std::move(writing));
        commit();
    };
    QCoro::Task<> running = writeFlow(QStringLiteral("saving a phrase"), body);
    co_await std::move(running);
}

QCoro::Task<> PhraseEditScreenState::writeFlow(QString label, std::function<QCoro::Task<>(FlowScope &)> body)
{
    UserFlow flow;
    flow.label = std::move(label);
    flow.toasts = m_deps.toasts;
    QCoro::Task<> running = runUserFlow(this, &m_writing, flow, std::move(body));
    co_await std::move(running);
}

void PhraseEditScreenState::commit()
{
    m_committed = true;
    m_addedFiles.clear();  // they belong to the saved phrase now, or went with the deleted one
    if (!m_closed && m_deps.close)
        m_deps.close();
}

QCoro::Task<> PhraseEditScreenState::deleteAsync()
{
    if (!m_phrase || m_busy.isSet() || m_closed)
        co_return;
    const std::function<QCoro::Task<>(FlowScope &)> body = [this](FlowScope &scope) -> QCoro::Task<> {
        if (m_deps.dialogs) {
            ConfirmSpec spec;
            spec.title = ::tr(QStringLiteral("删除这条常用语？"), QStringLiteral("Delete this phrase?"));
            spec.okLabel = ::tr(QStringLiteral("删除"), QStringLiteral("Delete"));
            spec.cancelLabel = ::tr(QStringLiteral("取消"), QStringLiteral("Cancel"));
            spec.destructive = true;
            spec.key = QStringLiteral("confirm-delete-phrase");
            QCoro::Task<bool> asking = m_deps.dialogs->confirm(spec);
            const bool yes = co_await scope.step(std::move(asking));
            if (!yes || m_closed)
                co_return;
        }
        QPointer<PhraseStore> store(m_deps.store);
        if (!store)
            co_return;
        const QString id = m_phrase->id();
        const QStringList added = m_addedFiles.values();
        QCoro::Task<> deleting = store->deletePhrase(id);
        co_await std::move(deleting);
        // Whatever happens to the screen now, the files it stored for this phrase go with it.
        for (const QString &name : added) {
            if (!store)
                break;
            try {
                QCoro::Task<> removing = store->deleteImageFile(name);
                co_await std::move(removing);
            } catch (const std::exception &e) {
                qCWarning(lcScreens, "editor: stored file not deleted: %s", e.what());
            }
        }
        scope.checkOpen();
        commit();
    };
    QCoro::Task<> running = writeFlow(QStringLiteral("deleting a phrase"), body);
    co_await std::move(running);
}

QCoro::Task<> PhraseEditScreenState::openAddMenuAsync()
{
    if (m_busy.isSet() || total() >= kMaxFiles || m_closed || !m_deps.dialogs)
        co_return;
    QPointer<PhraseEditScreenState> self(this);
    const QList<ActionRow> rows{
        {QStringLiteral("add-media"), ::tr(QStringLiteral("图片 / 视频"), QStringLiteral("Photos / videos")),
         QStringLiteral("image"), QStringLiteral("media")},
        {QStringLiteral("add-file"),
         ::tr(QStringLiteral("文件（Word、PDF、Excel）"), QStringLiteral("Files (Word, PDF, Excel)")),
         QStringLiteral("file"), QStringLiteral("file")},
        {QStringLiteral("add-cancel"), ::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), {}, {}, false, true},
    };
    QCoro::Task<std::optional<QString>> asking = m_deps.dialogs->actionSheet(rows);
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || m_closed || !choice || choice->isEmpty())
        co_return;
    if (*choice == QLatin1String("media"))
        co_await addMedia();
    else
        co_await addDocs();
}

QCoro::Task<> PhraseEditScreenState::pickAndIngest(FileTypeGroup types, QString failureText)
{
    FilePicker *picker = m_deps.filePicker;
    if (!picker || m_busy.isSet() || m_closed)
        co_return;
    QPointer<PhraseEditScreenState> self(this);
    QStringList paths;
    try {
        const QList<FileTypeGroup> groups{types};
        QCoro::Task<QStringList> opening = picker->openFiles(groups, true);
        paths = co_await std::move(opening);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "editor: file dialog failed: %s", e.what());
        if (self)
            self->toast(failureText);
        co_return;
    }
    if (!self)
        co_return;
    const QList<PickedItem> picked = pickedItems(paths);
    co_await ingest(picked);
}

QCoro::Task<> PhraseEditScreenState::addMedia()
{
    const FileTypeGroup types = mediaTypes();
    const QString failure = ::tr(QStringLiteral("无法打开相册，请检查是否允许访问照片"),
                                 QStringLiteral("Cannot open the photo library. Check that photo access is allowed"));
    co_await pickAndIngest(types, failure);
}

QCoro::Task<> PhraseEditScreenState::addDocs()
{
    const FileTypeGroup types = documentTypes();
    const QString failure = ::tr(QStringLiteral("无法打开文件选择器"), QStringLiteral("Cannot open the file picker"));
    co_await pickAndIngest(types, failure);
}

QCoro::Task<> PhraseEditScreenState::ingest(QList<PickedItem> items)
{
    if (items.isEmpty() || m_closed || m_busy.isSet() || !m_deps.store)
        co_return;
    QPointer<PhraseEditScreenState> self(this);
    QPointer<PhraseStore> store(m_deps.store);
    m_busy.set(true);
    QCoro::Task<IngestResult> ingesting = ingestPicked(store, items, total());
    const IngestResult result = co_await std::move(ingesting);
    try {
        QCoro::Task<int> discarding = discardPickerCopies(items);
        co_await std::move(discarding);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "editor: picker copies not discarded: %s", e.what());
    }
    QStringList stored = result.images;
    for (const PhraseAttachment &a : result.attachments)
        stored << a.name();
    if (!self || self->m_closed) {
        // The editor went while the files were stored: nothing may stay behind.
        for (const QString &name : std::as_const(stored))
            deleteStoredFile(store, name);
        if (self)
            self->m_busy.set(false);
        co_return;
    }
    m_images << result.images;
    m_attachments << result.attachments;
    for (const QString &name : std::as_const(stored))
        m_addedFiles.insert(name);
    showFiles();
    m_busy.set(false);
    toast(ingestMessage(result));
}

QCoro::Task<bool> PhraseEditScreenState::flushDraft()
{
    if (m_committed || m_busy.isSet() || m_writing.isSet() || m_closed || !hasUnsaved())
        co_return true;
    const QString text = m_text.trimmed();
    if (text.isEmpty())
        co_return true;
    QPointer<PhraseEditScreenState> self(this);
    m_writing.set(true);
    try {
        QCoro::Task<> writing = write(text);
        co_await std::move(writing);
    } catch (...) {
        if (self)
            self->m_writing.set(false);
        throw;
    }
    if (self) {
        m_writing.set(false);
        m_committed = true;
        m_addedFiles.clear();  // the flushed draft names them
    }
    co_return true;
}

void PhraseEditScreenState::dispose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (!m_committed) {
        for (const QString &name : std::as_const(m_addedFiles))
            deleteStoredFile(m_deps.store, name);
    }
    m_addedFiles.clear();
}

FileTypeGroup PhraseEditScreenState::mediaTypes()
{
    return FileTypeGroup{::tr(QStringLiteral("图片和视频"), QStringLiteral("Photos and videos")),
                         {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
                          QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
                          QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("3gp"),
                          QStringLiteral("webm"), QStringLiteral("mkv")},
                         {},
                         {}};
}

FileTypeGroup PhraseEditScreenState::documentTypes()
{
    const QStringList extensions{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("pdf"),
                                 QStringLiteral("xls"), QStringLiteral("xlsx")};
    QStringList mimeTypes;
    for (const QString &ext : extensions)
        mimeTypes << mimeTypeOf(AttachmentRules::extensionOf(QStringLiteral("x.") + ext));
    return FileTypeGroup{::tr(QStringLiteral("Word、PDF、Excel"), QStringLiteral("Word, PDF, Excel")),
                         extensions,
                         mimeTypes,
                         {QStringLiteral("com.microsoft.word.doc"),
                          QStringLiteral("org.openxmlformats.wordprocessingml.document"),
                          QStringLiteral("com.adobe.pdf"), QStringLiteral("com.microsoft.excel.xls"),
                          QStringLiteral("org.openxmlformats.spreadsheetml.sheet")}};
}

QString PhraseEditScreenState::mimeTypeOf(const QString &extension)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heif")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
    };
    return table.value(extension, QStringLiteral("application/octet-stream"));
}

// ---- the route ----

QCoro::Task<> openPhraseEditor(Navigator *navigator, PhraseEditScreenState::Deps deps, QString groupId,
                               std::optional<Phrase> phrase, QObject *owner)
{
    QPointer<Navigator> nav(navigator);
    if (!nav)
        co_return;
    deps.close = popperOf(nav);
    QPointer<PhraseEditScreenState> state =
        new PhraseEditScreenState(std::move(deps), std::move(groupId), std::move(phrase), owner);
    QVariantMap properties{{QStringLiteral("editor"), QVariant::fromValue<QObject *>(state.data())}};
    const QUrl page(QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrase_edit/PhraseEditScreen.qml"));
    QCoro::Task<QVariant> pushing = nav->push(QStringLiteral("/phrase-edit"), page, properties);
    co_await std::move(pushing);
    if (state) {
        state->dispose();
        state->deleteLater();
    }
}
