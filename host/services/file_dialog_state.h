#pragma once

#include "embedder/services/file_picker.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// The rows of a folder in the file dialog, or its list of places: name, path, whether it is a
// folder, a line of detail (size and date) and whether it is chosen.
class FileDialogEntries : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, IsFolderRole, DetailRole, SelectedRole };
    Q_ENUM(Role)

    struct Entry {
        QString name;
        QString path;
        bool folder = false;
        QString detail;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<Entry> entries);
    const QList<Entry> &entries() const { return m_entries; }
    const Entry &at(int row) const { return m_entries.at(row); }
    int rowOf(const QString &name) const;
    // Marks the rows in `rows` as chosen and every other row as not chosen.
    void setSelected(const QSet<int> &rows);
    bool isSelected(int row) const { return m_selected.contains(row); }
    const QSet<int> &selected() const { return m_selected; }

Q_SIGNALS:
    void countChanged();

private:
    QList<Entry> m_entries;
    QSet<int> m_selected;
};

// The file dialog the host shows where no desktop portal runs: the folder shown with its entries,
// the places beside it, the entries chosen, a typed path, and the answer. FileDialogWindow.qml
// shows it and forwards clicks and keys. Several files are chosen with Ctrl (one more) and Shift
// (a run of rows) where the caller takes several.
class FileDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode CONSTANT)
    Q_PROPERTY(bool saving READ saving CONSTANT)
    Q_PROPERTY(bool several READ several CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString acceptLabel READ acceptLabel CONSTANT)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QString folderName READ folderName NOTIFY folderChanged)
    Q_PROPERTY(bool atTop READ atTop NOTIFY folderChanged)
    Q_PROPERTY(FileDialogEntries *entries READ entries CONSTANT)
    Q_PROPERTY(FileDialogEntries *places READ places CONSTANT)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterIndexChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool canAccept READ canAccept NOTIFY selectionChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString replacing READ replacing NOTIFY replacingChanged)
public:
    enum class Mode { openOne, openMany, save, folder };
    Q_ENUM(Mode)

    struct Options {
        Mode mode = Mode::openOne;
        QList<FileTypeGroup> filters;
        QString title;
        QString startFolder;    // shown first; the home folder when it is not a folder
        QString suggestedName;  // save: the name offered
        QList<FileDialogEntries::Entry> places;
    };

    explicit FileDialogState(Options options, QObject *parent = nullptr);

    Mode mode() const { return m_options.mode; }
    bool saving() const { return m_options.mode == Mode::save; }
    bool several() const { return m_options.mode == Mode::openMany; }
    QString title() const { return m_options.title; }
    QString acceptLabel() const;
    QString folder() const { return m_folder; }
    QString folderName() const;
    bool atTop() const;
    FileDialogEntries *entries() { return &m_entries; }
    FileDialogEntries *places() { return &m_places; }
    QStringList filterLabels() const;
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    int selectedCount() const { return int(m_entries.selected().size()); }
    bool canAccept() const;
    QString error() const { return m_error; }
    QString replacing() const { return m_replacing; }
    bool isFinished() const { return m_finished; }

    // The places a dialog offers: home and those of the user's standard folders that exist.
    static QList<FileDialogEntries::Entry> standardPlaces();
    // The folder a dialog for these filters starts in when none was used before: Pictures for
    // pictures only, else Documents, else home.
    static QString defaultFolder(const QList<FileTypeGroup> &filters, Mode mode);
    // Whether a file name passes the filter (no filter: every name).
    static bool matches(const FileTypeGroup &filter, const QString &fileName);

    // A click on a row. Plain: that row alone; with Ctrl: that row added or taken away; with
    // Shift: the rows from the last one clicked to this one. Ctrl and Shift choose several only
    // where several files are taken.
    Q_INVOKABLE void click(int row, int modifiers = 0);
    Q_INVOKABLE void selectAll();
    // A double click or Return on a row: a folder is entered, a file is chosen (with the others
    // chosen along with it).
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void goUp();
    Q_INVOKABLE void goTo(const QString &folder);
    Q_INVOKABLE void goToPlace(int row);
    // A path typed into the location field (absolute, "~/…" or inside the folder shown): a folder
    // is entered, a file is chosen, a new name is saved under. True when it was taken (the field
    // is then emptied); otherwise `error` says why.
    Q_INVOKABLE bool enterPath(const QString &typed);
    // The accept button: the chosen files (or folder), or the name to save under.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();
    // The answer to "replace the file that is there?".
    Q_INVOKABLE void confirmReplace(bool replace);

Q_SIGNALS:
    void folderChanged();
    void filterIndexChanged();
    void fileNameChanged();
    void selectionChanged();
    void errorChanged();
    void replacingChanged();
    // Once: accepted with the chosen paths, or not.
    void finished(bool accepted, const QStringList &paths);

private:
    bool foldersOnly() const { return m_options.mode == Mode::folder; }
    void list();
    void select(QSet<int> rows, int anchor);
    void setError(const QString &error);
    QString resolve(const QString &typed) const;
    bool takeFile(const QString &path);
    void saveTo(const QString &path);
    void finish(bool accepted, const QStringList &paths);

    Options m_options;
    QString m_folder;
    FileDialogEntries m_entries;
    FileDialogEntries m_places;
    int m_filterIndex = 0;
    QString m_fileName;
    int m_anchor = -1;
    QString m_error;
    QString m_replacing;  // the path a save would replace, while the question is open
    bool m_finished = false;
};
