// Measures the backup archive and the workbook import: exporting a library of 10,000 phrases with
// 1,000 pictures, restoring that backup into an empty library, and importing a workbook of 10,000
// rows (the backup sheet with inline strings, and the same rows with shared strings as spreadsheet
// programs save them) into an empty library. For each, the longest stretch the UI thread spends
// on it without returning to its event loop ("_ui_stall_max", thread CPU time).
// Usage: bench_backup [phrases] [pictures] (default 10000 1000). Figures on stdout, one a line
// ("<name> <value> <unit>"); what the library holds on stderr.
#include "bench_support.h"
#include "data/backup_export.h"
#include "data/import_dispatch.h"
#include "data/phrase_document.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "data/xlsx_writer.h"
#include "data/zip_archive.h"
#include "foundation/file_storage.h"
#include "library_generator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A photo-like JPEG as the picture store keeps them (1600 x 1200, quality 85).
QByteArray photo()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7 + y / 5) % 256, (x / 3) % 256, int(rng.bounded(56)) + (y % 200));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// The same rows with shared strings, as a spreadsheet program saves them.
QByteArray sharedStringWorkbook(const QList<QStringList> &rows)
{
    QHash<QString, int> index;
    QStringList strings;
    QString sheet = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        sheet += QStringLiteral(R"(<row r="%1">)").arg(r + 1);
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString &text = rows[r][c];
            if (text.isEmpty())
                continue;
            auto it = index.find(text);
            if (it == index.end()) {
                it = index.insert(text, int(strings.size()));
                strings.append(text);
            }
            sheet +=
                QStringLiteral(R"(<c r="%1%2" t="s"><v>%3</v></c>)").arg(QChar(char16_t(u'A' + c))).arg(r + 1).arg(*it);
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");
    QString sst = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)");
    for (const QString &s : std::as_const(strings))
        sst += QStringLiteral(R"(<si><t xml:space="preserve">)") + xmlEscapeCellText(s) + QStringLiteral("</t></si>");
    sst += QStringLiteral("</sst>");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ZipWriter zip(&buffer);
    zip.add(
        QStringLiteral("xl/workbook.xml"),
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="Phrases" sheetId="1"/></sheets></workbook>)");
    zip.add(QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());
    zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8());
    zip.close();
    return buffer.data();
}

// Imports the file into empty libraries `runs` times; the figures are the median and longest time
// and the longest UI-thread stall of all runs.
ImportResult benchImport(const char *name, const QString &path, const QString &root, int runs = 7)
{
    Samples total, stall;
    ImportResult result;
    for (int i = 0; i < runs; ++i) {
        const QString data = root + QStringLiteral("/import-%1-%2").arg(QFileInfo(path).baseName()).arg(i);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        auto store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        StallProbe probe;
        QElapsedTimer t;
        t.start();
        result = runTask(importAnyFileFromPath(*store, QFileInfo(path).fileName(), path));
        total.addNs(t.nsecsElapsed());
        stall.addMs(probe.longestMs());
        QDir(data).removeRecursively();
    }
    if (result.phrasesAdded == 0)
        std::fprintf(stderr, "bench_backup: the import of %s added nothing\n", qPrintable(path));
    figure(name, total.median(), "ms");
    figure((QByteArray(name) + "_max").constData(), total.max(), "ms");
    figure((QByteArray(name) + "_ui_stall_max").constData(), stall.max(), "ms");
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    const int phraseCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int pictureCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000;

    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/library");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());

    // The library: phrases with pictures take names from a pool of `pictureCount` pictures.
    GeneratedLibrary lib = generateLibrary(phraseCount);
    int next = 0;
    QSet<QString> attachmentNames;
    for (Phrase &p : lib.phrases) {
        if (!p.images().isEmpty()) {
            QStringList images;
            for (qsizetype k = 0; k < p.images().size(); ++k)
                images.append(QStringLiteral("pic_%1.jpg").arg(next++ % pictureCount));
            p = p.copyWith({.images = images});
        }
        for (const PhraseAttachment &a : p.attachments())
            attachmentNames.insert(a.name());
    }
    writeFile(data + QStringLiteral("/Quipstow/phrases.json"), encodePhraseDocument(lib.groups, lib.phrases));
    const QByteArray picture = photo();
    for (int i = 0; i < std::min(next, pictureCount); ++i)
        writeFile(data + QStringLiteral("/Quipstow/images/pic_%1.jpg").arg(i), picture);
    const QByteArray pdf(100'000, 'p');
    for (const QString &name : std::as_const(attachmentNames))
        writeFile(data + QStringLiteral("/Quipstow/images/") + name, pdf);
    auto store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    std::fprintf(stderr, "library: %d phrases in %d groups, %d pictures of %.0f KB, %d attachments of 100 KB\n",
                 int(lib.phrases.size()), int(lib.groups.size()), std::min(next, pictureCount),
                 double(picture.size()) / 1024, int(attachmentNames.size()));

    const BackupExportTexts texts{{"Group 1", "Group 2", "Group 3", "Phrase", "Image files", "Attachment files"},
                                  QStringLiteral("Phrases")};
    Samples blocked, total, stall;
    const QString archive = dir.path() + QStringLiteral("/out/backup.zip");
    for (int i = 0; i < 5; ++i) {
        StallProbe probe;
        QElapsedTimer t;
        t.start();
        // The task runs on the UI thread until its first wait.
        QCoro::Task<> job = exportBackupToFile(*store, archive, texts);
        blocked.addNs(t.nsecsElapsed());
        runTask(std::move(job));
        total.addNs(t.nsecsElapsed());
        stall.addMs(probe.longestMs());
    }
    figure("backup_export_ui", blocked.median(), "ms");
    figure("backup_export", total.median(), "ms");
    figure("backup_export_max", total.max(), "ms");
    figure("backup_export_ui_stall_max", stall.max(), "ms");
    figure("backup_export_size", double(QFileInfo(archive).size()) / 1e6, "MB");

    // The backup restored into an empty library.
    const ImportResult restored = benchImport("backup_restore", archive, dir.path(), 3);
    if (restored.phrasesAdded != phraseCount || restored.missingImages != 0)
        std::fprintf(stderr, "bench_backup: the restore added %d of %d phrases, %d files not found\n",
                     restored.phrasesAdded, phraseCount, restored.missingImages);

    // The backup's sheet on its own, and the same rows with shared strings.
    auto reader = ZipReader::openFile(archive, nullptr, 100'000);
    const QByteArray sheet = reader->readAll(*reader->find(QStringLiteral("phrases.xlsx")), qint64(1) << 30);
    const QString inlinePath = dir.path() + QStringLiteral("/sheets/backup-sheet.xlsx");
    writeFile(inlinePath, sheet);
    QList<QStringList> rows{texts.header};
    for (const PhraseGroup &g : store->groups()) {
        QStringList path = ancestorNames(store->groups(), g);
        path.append(g.name());
        for (const Phrase &p : store->phrasesIn(g.id())) {
            QStringList row = path.mid(0, 3);
            while (row.size() < 3)
                row.append(QString());
            row << p.content() << p.images().join(QLatin1Char(';'));
            rows.append(row);
        }
    }
    const QString sharedPath = dir.path() + QStringLiteral("/sheets/shared-strings.xlsx");
    writeFile(sharedPath, sharedStringWorkbook(rows));
    std::fprintf(stderr, "workbook: %d rows; inline strings %.1f MB, shared strings %.1f MB\n", int(rows.size()),
                 double(QFileInfo(inlinePath).size()) / 1e6, double(QFileInfo(sharedPath).size()) / 1e6);
    benchImport("import_xlsx_inline_strings", inlinePath, dir.path());
    benchImport("import_xlsx_shared_strings", sharedPath, dir.path());
    return 0;
}
