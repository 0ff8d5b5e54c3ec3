/*
 * Keeps the state behind a file dialog: the folder shown, its rows, the selection, the typed name
 * and the error text, for opening files, picking a folder and saving. Navigation runs through
 * goTo() to list(), which refills the row model and so drops the selection and the anchor. Choices
 * end in finish(), which reports the result once; after that clicks, navigation and accepting do
 * nothing. Saving over an existing file takes a detour: saveTo() parks the path until
 * confirmReplace() is called. Selections are row numbers, so they hold only for the current
 * listing.
 */
#include "host/services/file_dialog_state.h"

#include "foundation/file_names.h"
#include "l10n/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// The globs of a filter: its extensions and the patterns of its MIME types.
QStringList globsOf(const FileTypeGroup &filter)
{
    QStringList out;
    for (const QString &ext : filter.extensions)
        out << QStringLiteral("*.") + ext.toLower();
    const QMimeDatabase mimes;
    // A MIME name the database does not know adds no patterns. An empty result means no
    // restriction, both in matches() and as QDir name filters.
    for (const QString &name : filter.mimeTypes)
        out << mimes.mimeTypeForName(name).globPatterns();
    // An extension and a MIME type often give the same glob: "jpg" and "image/jpeg" both yield
    // "*.jpg".
    out.removeDuplicates();
    return out;
}

QString detailOf(const QFileInfo &info)
{
    const QLocale locale;
    const QString date = locale.toString(info.lastModified(), QLocale::ShortFormat);
    if (info.isDir())
        return date;
    // In an English locale a file of 1536 bytes shows as "1.50 KiB · " and its date; folders show
    // the date alone.
    return locale.formattedDataSize(info.size()) + QStringLiteral(" · ") + date;
}

QString home() { return QDir::homePath(); }

}  // namespace

// The list is flat: a valid parent is a row, and rows have no children.
int FileDialogEntries::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant FileDialogEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return e.name;
    case PathRole:
        return e.path;
    case IsFolderRole:
        return e.folder;
    case DetailRole:
        return e.detail;
    case SelectedRole:
        return m_selected.contains(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> FileDialogEntries::roleNames() const
{
    return {{NameRole, "name"}, {PathRole, "path"}, {IsFolderRole, "isFolder"}, {DetailRole, "detail"},
            {SelectedRole, "selected"}};
}

void FileDialogEntries::reset(QList<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    // The selection holds row numbers, which would point at other entries after the swap. Clearing
    // it inside the reset keeps views from seeing old selections on new rows.
    m_selected.clear();
    endResetModel();
    emit countChanged();
}

int FileDialogEntries::rowOf(const QString &name) const
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).name == name)
            return row;
    return -1;
}

void FileDialogEntries::setSelected(const QSet<int> &rows)
{
    // Only rows whose state flips are announced: going from {1, 2} to {2, 3} gives {1, 3}. The new
    // set is stored before the signals because data() reads it when views ask again.
    const QSet<int> changed = (m_selected - rows) + (rows - m_selected);
    m_selected = rows;
    for (int row : changed)
        emit dataChanged(index(row), index(row), {SelectedRole});
}

FileDialogState::FileDialogState(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_places.reset(m_options.places);
    m_fileName = m_options.suggestedName;
    const QFileInfo start(m_options.startFolder);
    // A start folder that is empty, missing or a file falls back to home. This must be settled
    // before list(), which reads m_folder.
    m_folder = start.isDir() ? start.absoluteFilePath() : home();
    list();
}

QString FileDialogState::acceptLabel() const
{
    switch (m_options.mode) {
    case Mode::save:
        return ::tr(QStringLiteral("保存"), QStringLiteral("Save"));
    case Mode::folder:
        return ::tr(QStringLiteral("选择"), QStringLiteral("Choose"));
    case Mode::openOne:
    case Mode::openMany:
        break;
    }
    return ::tr(QStringLiteral("打开"), QStringLiteral("Open"));
}

QString FileDialogState::folderName() const
{
    // The root has no file name, so "/" is shown as it is, while "/srv/music" shows as "music".
    const QString name = QFileInfo(m_folder).fileName();
    return name.isEmpty() ? m_folder : name;
}

bool FileDialogState::atTop() const { return QDir(m_folder).isRoot(); }

QStringList FileDialogState::filterLabels() const
{
    // Labels keep the order of the filters, so a label's position is the index setFilterIndex()
    // takes.
    QStringList out;
    for (const FileTypeGroup &g : m_options.filters)
        out << (g.label.isEmpty() ? ::tr(QStringLiteral("文件"), QStringLiteral("Files")) : g.label);
    return out;
}

void FileDialogState::setFilterIndex(int index)
{
    if (index == m_filterIndex || index < 0 || index >= m_options.filters.size())
        return;
    m_filterIndex = index;
    emit filterIndexChanged();
    // Listing again applies the new filter, and also clears the selection.
    list();
}

void FileDialogState::setFileName(const QString &name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    emit fileNameChanged();
    emit selectionChanged();  // what can be accepted follows the name
}

bool FileDialogState::canAccept() const
{
    switch (m_options.mode) {
    case Mode::save:
        return !m_fileName.trimmed().isEmpty();
    case Mode::folder:
        // With nothing selected, accept() takes the current folder, so there is always something
        // to choose.
        return true;
    case Mode::openOne:
    case Mode::openMany:
        break;
    }
    const QSet<int> &chosen = m_entries.selected();
    const bool anyFile =
        std::any_of(chosen.begin(), chosen.end(), [this](int row) { return !m_entries.at(row).folder; });
    // A lone folder counts because accept() enters it. Two folders without a file do not: there is
    // nothing to open and no single folder to enter.
    return anyFile || chosen.size() == 1;
}

QList<FileDialogEntries::Entry> FileDialogState::standardPlaces()
{
    QList<FileDialogEntries::Entry> out{{::tr(QStringLiteral("主文件夹"), QStringLiteral("Home")), home(), true, {}}};
    const std::pair<QStandardPaths::StandardLocation, QString> standard[] = {
        {QStandardPaths::DesktopLocation, ::tr(QStringLiteral("桌面"), QStringLiteral("Desktop"))},
        {QStandardPaths::DocumentsLocation, ::tr(QStringLiteral("文档"), QStringLiteral("Documents"))},
        {QStandardPaths::DownloadLocation, ::tr(QStringLiteral("下载"), QStringLiteral("Downloads"))},
        {QStandardPaths::PicturesLocation, ::tr(QStringLiteral("图片"), QStringLiteral("Pictures"))},
        {QStandardPaths::MoviesLocation, ::tr(QStringLiteral("视频"), QStringLiteral("Videos"))},
        {QStandardPaths::MusicLocation, ::tr(QStringLiteral("音乐"), QStringLiteral("Music"))},
    };
    for (const auto &[location, name] : standard) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        // Paths are cleaned first so that a trailing slash cannot hide a match. A location that
        // resolves to home or to an earlier place is listed once, under the earlier name.
        const bool known = std::any_of(out.begin(), out.end(), [&path](const auto &e) { return e.path == path; });
        if (!path.isEmpty() && !known && QFileInfo(path).isDir())
            out.append({name, path, true, {}});
    }
    return out;
}

QString FileDialogState::defaultFolder(const QList<FileTypeGroup> &filters, Mode mode)
{
    const auto isPictureGroup = [](const FileTypeGroup &g) {
        static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                          QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
                                          QStringLiteral("gif"), QStringLiteral("bmp")};
        const bool allExtensions = std::all_of(g.extensions.begin(), g.extensions.end(), [](const QString &e) {
            return pictures.contains(e.toLower());
        });
        const bool allMimes = std::all_of(g.mimeTypes.begin(), g.mimeTypes.end(),
                                          [](const QString &m) { return m.startsWith(QLatin1String("image/")); });
        // all_of is true for an empty list, so a group with extensions only, or MIME types only,
        // can pass; a group with neither has to be ruled out here.
        return !(g.extensions.isEmpty() && g.mimeTypes.isEmpty()) && allExtensions && allMimes;
    };
    // Every group must be pictures: jpg and PNG lead to the pictures folder, jpg and pdf to the
    // documents folder.
    const bool pictures = mode != Mode::save && mode != Mode::folder && !filters.isEmpty()
        && std::all_of(filters.begin(), filters.end(), isPictureGroup);
    const QString folder = QStandardPaths::writableLocation(pictures ? QStandardPaths::PicturesLocation
                                                                     : QStandardPaths::DocumentsLocation);
    return QFileInfo(folder).isDir() ? folder : home();
}

bool FileDialogState::matches(const FileTypeGroup &filter, const QString &fileName)
{
    const QStringList globs = globsOf(filter);
    if (globs.isEmpty())
        return true;
    return std::any_of(globs.begin(), globs.end(), [&fileName](const QString &glob) {
        // The wildcard is anchored to the whole name: "*.png" takes "a.PNG" but not "a.png.txt".
        return QRegularExpression::fromWildcard(glob, Qt::CaseInsensitive).match(fileName).hasMatch();
    });
}

void FileDialogState::list()
{
    QDir dir(m_folder);
    // AllDirs exempts folders from the name filters, so subfolders stay reachable whatever file
    // type is chosen. Hidden entries are left out, as QDir::Hidden is not set.
    QDir::Filters kinds = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (!foldersOnly())
        kinds |= QDir::Files;
    dir.setFilter(kinds);
    if (!foldersOnly() && m_filterIndex < m_options.filters.size())
        dir.setNameFilters(globsOf(m_options.filters.at(m_filterIndex)));
    dir.setSorting(QDir::DirsFirst | QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    QList<FileDialogEntries::Entry> rows;
    const QFileInfo here(m_folder);
    // Without this check an unreadable folder would look like an empty one. The rows stay empty
    // and the error says why.
    if (!here.isDir() || !here.isReadable()) {
        setError(::tr(QStringLiteral("无法读取这个文件夹"), QStringLiteral("This folder cannot be read")));
    } else {
        setError({});
        for (const QFileInfo &info : dir.entryInfoList())
            rows.append({info.fileName(), info.absoluteFilePath(), info.isDir(), detailOf(info)});
    }
    m_entries.reset(std::move(rows));
    // The anchor is a row number of the old listing, so a Shift click must not start from it.
    m_anchor = -1;
    emit selectionChanged();
}

void FileDialogState::select(QSet<int> rows, int anchor)
{
    m_entries.setSelected(rows);
    m_anchor = anchor;
    emit selectionChanged();
}

void FileDialogState::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

void FileDialogState::click(int row, int modifiers)
{
    if (m_finished || row < 0 || row >= m_entries.rowCount())
        return;
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // A range runs from the anchor to the clicked row, both included, in either direction. The
    // anchor stays put: with anchor 5, a click on 2 selects 2 to 5, and a next one on 7 selects 5
    // to 7. Adding Control keeps the rows already selected.
    if (several() && (mods & Qt::ShiftModifier) && m_anchor >= 0) {
        QSet<int> rows = (mods & Qt::ControlModifier) ? m_entries.selected() : QSet<int>();
        for (int r = std::min(row, m_anchor); r <= std::max(row, m_anchor); ++r)
            rows.insert(r);
        select(rows, m_anchor);
        return;
    }
    if (several() && (mods & Qt::ControlModifier)) {
        QSet<int> rows = m_entries.selected();
        // remove() returns false when the row was not selected, which makes this a toggle. The row
        // becomes the anchor either way.
        if (!rows.remove(row))
            rows.insert(row);
        select(rows, row);
        return;
    }
    select({row}, row);
    const FileDialogEntries::Entry &e = m_entries.at(row);
    // When saving, clicking a file offers its name for replacement; clicking a folder leaves the
    // typed name alone.
    if (m_options.mode == Mode::save && !e.folder)
        setFileName(e.name);
}

void FileDialogState::selectAll()
{
    if (!several() || m_finished)
        return;
    QSet<int> rows;
    for (int row = 0; row < m_entries.rowCount(); ++row)
        if (!m_entries.at(row).folder)
            rows.insert(row);
    // Folders are skipped, and the anchor is kept for a later Shift click.
    select(rows, m_anchor);
}

void FileDialogState::activate(int row)
{
    if (m_finished || row < 0 || row >= m_entries.rowCount())
        return;
    const FileDialogEntries::Entry e = m_entries.at(row);
    if (e.folder) {
        goTo(e.path);
        return;
    }
    // A row that is already selected keeps the whole selection, so activating one of three
    // selected files accepts all three when several are allowed.
    if (!m_entries.isSelected(row))
        click(row);
    accept();
}

void FileDialogState::goUp()
{
    QDir dir(m_folder);
    if (!dir.isRoot() && dir.cdUp())
        goTo(dir.absolutePath());
}

void FileDialogState::goTo(const QString &folder)
{
    if (m_finished)
        return;
    // The argument is read only here, before list() replaces the entries, so a path held in
    // m_entries may be passed in.
    const QString clean = QDir::cleanPath(folder);
    if (clean != m_folder) {
        m_folder = clean;
        emit folderChanged();
    }
    // Going to the folder already shown still reads it again, as a refresh, but without
    // folderChanged().
    list();
}

void FileDialogState::goToPlace(int row)
{
    if (row >= 0 && row < m_places.rowCount())
        goTo(m_places.at(row).path);
}

QString FileDialogState::resolve(const QString &typed) const
{
    QString path = typed.trimmed();
    if (path == QLatin1String("~"))
        return home();
    if (path.startsWith(QLatin1String("~/")))
        path = home() + path.mid(1);
    else if (path.startsWith(QLatin1String("file://")))
        path = QUrl(path).toLocalFile();
    if (QDir::isRelativePath(path))
        path = m_folder + u'/' + path;
    return QDir::cleanPath(path);
}

bool FileDialogState::enterPath(const QString &typed)
{
    if (m_finished || typed.trimmed().isEmpty())
        return false;
    const QString path = resolve(typed);
    const QFileInfo info(path);
    // A folder is entered in every mode, even when choosing folders; accept() is what picks it.
    // The result true means no error, not that the dialog has finished.
    if (info.isDir()) {
        goTo(path);
        return m_error.isEmpty();
    }
    // Saving comes before the existence check, since a new file does not exist yet.
    if (m_options.mode == Mode::save) {
        saveTo(path);
        return m_error.isEmpty();
    }
    if (!info.exists()) {
        setError(::tr(QStringLiteral("找不到这个文件或文件夹"), QStringLiteral("No such file or folder")));
        return false;
    }
    if (foldersOnly()) {
        setError(::tr(QStringLiteral("这里只能选择文件夹"), QStringLiteral("Only folders can be chosen here")));
        return false;
    }
    return takeFile(info.absoluteFilePath());
}

bool FileDialogState::takeFile(const QString &path)
{
    // A typed path bypasses the filtered listing, so the current filter is applied to its name
    // here.
    if (m_filterIndex < m_options.filters.size()
        && !matches(m_options.filters.at(m_filterIndex), QFileInfo(path).fileName())) {
        setError(::tr(QStringLiteral("这里不能选择这种类型的文件"), QStringLiteral("Files of this type cannot be chosen here")));
        return false;
    }
    finish(true, {path});
    return true;
}

void FileDialogState::saveTo(const QString &path)
{
    const QFileInfo info(path);
    if (!isPlainFileName(info.fileName())) {
        setError(::tr(QStringLiteral("这个名字不能用作文件名"), QStringLiteral("This name cannot be used for a file")));
        return;
    }
    if (!QFileInfo(info.path()).isDir()) {
        setError(::tr(QStringLiteral("找不到这个文件或文件夹"), QStringLiteral("No such file or folder")));
        return;
    }
    // enterPath() reads m_error after this call, so an error from an earlier attempt must be gone
    // by now.
    setError({});
    if (info.exists()) {
        // The dialog stays unfinished while the question is open; a non-empty m_replacing is what
        // marks it as open.
        m_replacing = info.absoluteFilePath();
        emit replacingChanged();
        return;
    }
    finish(true, {info.absoluteFilePath()});
}

void FileDialogState::confirmReplace(bool replace)
{
    if (m_replacing.isEmpty())
        return;
    const QString path = m_replacing;
    // Cleared before finishing, so the question is closed when finished() goes out and a second
    // answer is ignored. On a refusal the dialog stays open.
    m_replacing.clear();
    emit replacingChanged();
    if (replace)
        finish(true, {path});
}

void FileDialogState::accept()
{
    if (m_finished)
        return;
    if (m_options.mode == Mode::save) {
        const QString name = m_fileName.trimmed();
        if (name.isEmpty())
            return;
        const QString path = resolve(name);
        // The name may be a path. If it leads to a folder, that folder is entered and the field
        // emptied, ready for a file name.
        if (QFileInfo(path).isDir()) {
            goTo(path);
            setFileName(QString());
            return;
        }
        saveTo(path);
        return;
    }
    QList<int> rows = m_entries.selected().values();
    // A QSet has no order; sorting returns the files as they are listed.
    std::sort(rows.begin(), rows.end());
    if (foldersOnly()) {
        // Exactly one selected row is the choice; otherwise it is the folder being shown.
        finish(true, {rows.size() == 1 ? m_entries.at(rows.first()).path : m_folder});
        return;
    }
    QStringList files;
    for (int row : rows)
        if (!m_entries.at(row).folder)
            files << m_entries.at(row).path;
    if (!files.isEmpty()) {
        // Folders in a mixed selection have been dropped by now. Where one file is allowed, only
        // the first goes out.
        finish(true, several() ? files : files.mid(0, 1));
        return;
    }
    if (rows.size() == 1)
        goTo(m_entries.at(rows.first()).path);  // a folder: Open enters it
}

void FileDialogState::cancel() { finish(false, {}); }

void FileDialogState::finish(bool accepted, const QStringList &paths)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls back in finds the dialog finished and cannot
    // cause a second result.
    m_finished = true;
    emit finished(accepted, accepted ? paths : QStringList());
}
