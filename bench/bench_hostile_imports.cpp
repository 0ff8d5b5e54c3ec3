// Measures what small hostile files cost an import: each file (all under 10 MB) is imported into
// an empty library by a child process of its own, and the figures are its wall time and its peak
// resident memory ("hostile_<name>_s", "hostile_<name>_peak_mb"); whether the import refused the
// file or took it goes to stderr. The goal for every one: refused or imported in under 5 s and
// under 300 MB.
// Usage: bench_hostile_imports [pattern]; bench_hostile_imports --import <file> (the child).
#include "bench_support.h"
#include "data/import_dispatch.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "data/zip_archive.h"
#include "support/zip_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Packs a minimal workbook with one sheet. The shared strings part is left out when none are
// given.
QByteArray workbook(const QByteArray &sheet, const QByteArray &shared = {})
{
    QList<std::pair<QString, QByteArray>> parts{{QStringLiteral("xl/workbook.xml"), "<workbook/>"}};
    if (!shared.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), shared});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheet});
    return zipOf(parts);
}

// A black square as a PNG: tiny in the file, side x side pixels decoded.
QByteArray blackSquare(int side)
{
    // One bit a pixel: a side of 10000 gives 1250 bytes a row, about 12.5 MB before compression.
    // Quality 0 asks Qt's PNG writer for the smallest file.
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return png;
}

// The hostile files: name and bytes (each under 10 MB).
QList<std::pair<QByteArray, std::function<QByteArray()>>> hostileFiles()
{
    // The list holds functions rather than bytes, so a file is built only when its turn comes and
    // those the pattern leaves out cost nothing.
    return {
        {"empty_shared_strings_50m", [] { return workbook("<worksheet/>", "<sst>" + QByteArray("<si/>").repeated(50'000'000) + "</sst>"); }},
        {"shared_strings_20m", [] { return workbook("<worksheet/>", "<sst>" + QByteArray("<si><t>ab</t></si>").repeated(20'000'000) + "</sst>"); }},
        {"shared_string_used_1m_times",
         [] {
             // One string of 1 << 20 = 1,048,576 characters is named by index 0 from a million
             // rows; a separate copy for each row would come to about 1 TB.
             return workbook("<worksheet><sheetData>" + QByteArray(R"(<row><c t="s"><v>0</v></c></row>)").repeated(1'000'000)
                                 + "</sheetData></worksheet>",
                             "<sst><si><t>" + QByteArray(1 << 20, 'x') + "</t></si></sst>");
         }},
        {"sheets_sharing_one_64mib_body",
         [] {
             // The first sheet carries 64 MiB of spaces and stands at index 1, after the workbook
             // part. If each of the 2000 sheets unpacked a body of that size, the total would be
             // 125 GiB.
             QList<std::pair<QString, QByteArray>> parts{{QStringLiteral("xl/workbook.xml"), "<workbook/>"}};
             parts.append({QStringLiteral("xl/worksheets/sheet0001.xml"),
                           "<worksheet><sheetData>" + QByteArray(64 << 20, ' ') + "</sheetData></worksheet>"});
             for (int i = 2; i <= 2000; ++i)
                 parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i, 4, 10, QLatin1Char('0')), "<worksheet/>"});
             return withSharedData(zipOf(parts), 1);
         }},
        {"empty_rows_50m", [] { return workbook("<worksheet><sheetData>" + QByteArray("<row/>").repeated(50'000'000) + "</sheetData></worksheet>"); }},
        {"one_cell_of_64mib", [] { return workbook("<worksheet><sheetData><row><c><v>" + QByteArray(64 << 20, 'x') + "</v></c></row></sheetData></worksheet>"); }},
        {"nested_elements_20m", [] { return workbook("<worksheet>" + QByteArray("<x>").repeated(20'000'000)); }},
        {"attributes_8m",
         [] {
             // The attributes are numbered a0 to a7999999 because XML forbids the same attribute
             // name twice in one element.
             QByteArray tag = "<worksheet><sheetData><row";
             for (int i = 0; i < 8'000'000; ++i)
                 tag += " a" + QByteArray::number(i) + "=\"\"";
             return workbook(tag + "/></sheetData></worksheet>");
         }},
        {"csv_9m_commas", [] { return QByteArray(9'000'000, ','); }},
        {"csv_9m_lines", [] { return QByteArray("a\n").repeated(4'500'000); }},
        {"csv_one_9mb_cell", [] { return QByteArray(9'000'000, 'x'); }},
        {"png_of_10000x10000",
         [] {
             // Decoded at 4 bytes a pixel, this picture would take 10000 x 10000 x 4 = 400 MB.
             return zipOf(
                 {{QStringLiteral("rows.csv"), "G,picture,big.png\n"}, {QStringLiteral("big.png"), blackSquare(10000)}});
         }},
        {"pictures_2000_of_4000x4000",
         [] {
             // The picture is encoded once and the 2000 entries share its bytes. Decoded at 4
             // bytes a pixel each would take 64 MB, so holding them all would take 128 GB.
             const QByteArray png = blackSquare(4000);
             QList<std::pair<QString, QByteArray>> entries;
             QByteArray rows;
             for (int i = 0; i < 2000; ++i) {
                 rows += "G,p" + QByteArray::number(i) + ",p" + QByteArray::number(i) + ".png\n";
                 entries.append({QStringLiteral("p%1.png").arg(i), png});
             }
             // The rows are complete only after the loop, so their entry is put in front
             // afterwards.
             entries.prepend({QStringLiteral("rows.csv"), rows});
             return zipOf(entries);
         }},
    };
}

// The ending follows from the start of the name: csv_9m_lines becomes .csv, png_of_10000x10000
// becomes .zip, and a name with no known start becomes .xlsx. A new entry in another format needs
// a matching start.
QString extensionFor(const QByteArray &name)
{
    if (name.startsWith("csv"))
        return QStringLiteral(".csv");
    if (name.startsWith("png") || name.startsWith("pictures"))
        return QStringLiteral(".zip");
    return QStringLiteral(".xlsx");
}

// The peak resident memory of this process, in KiB.
qint64 peakKib()
{
    // Linux keeps the highest resident size in the VmHWM line: "VmHWM:   51200 kB" yields 51200.
    // Without such a line the result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The child: imports the file into the data folder of its environment; its peak memory on stdout.
int importChild(int argc, char **argv, const QString &path)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    auto store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
    try {
        const ImportResult r = runTask(importAnyFileFromPath(*store, QFileInfo(path).fileName(), path));
        std::fprintf(stderr, "imported: %d phrases, %d not found, %d rows skipped\n", r.phrasesAdded, r.missingImages,
                     r.rowsSkipped);
    } catch (const std::exception &e) {
        // A refusal is an expected outcome, so the child still prints its peak and exits with 0.
        std::fprintf(stderr, "refused: %s\n", e.what());
    }
    // Printed last so that the peak covers the whole import. It has to be the only text on stdout,
    // because the parent reads all of it as one number.
    std::printf("%lld\n", peakKib());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Decided before any application object exists: the child creates a QGuiApplication of its
    // own, and a process may have only one.
    if (argc == 3 && qstrcmp(argv[1], "--import") == 0)
        return importChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QByteArray pattern = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QTemporaryDir dir;
    for (const auto &[name, make] : hostileFiles()) {
        if (!pattern.isEmpty() && !name.contains(pattern))
            continue;
        const QByteArray bytes = make();
        const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(name) + extensionFor(name);
        {
            // The inner scope closes the file, which writes out what is buffered before the child
            // opens it.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        const QString data = dir.path() + QStringLiteral("/data-") + QString::fromLatin1(name);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each child gets a data folder of its own, so it starts with an empty library and nothing
        // from an earlier file counts in its figures.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), data + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The child's stderr passes straight through to the terminal, while its stdout stays
        // captured for the peak below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        // The time spans the child's whole life, so it includes process start and the opening of
        // the store as well as the import.
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), path});
        // -1 waits without a limit; the default would stop waiting after 30 seconds.
        child.waitForFinished(-1);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // A child that ends before printing leaves this empty, which reads as 0.
        const qint64 peak = child.readAllStandardOutput().trimmed().toLongLong();
        std::fprintf(stderr, "%s: %.1f MB file\n", name.constData(), double(bytes.size()) / 1e6);
        figure(("hostile_" + name + "_s").constData(), seconds, "s");
        // The child reports KiB, so 51200 is shown as 50.
        figure(("hostile_" + name + "_peak_mb").constData(), double(peak) / 1024.0, "MB");
        // Library and input are deleted after each file, so the temporary folder holds only one
        // case at a time.
        QDir(data).removeRecursively();
        QFile::remove(path);
    }
    return 0;
}
