// Writes the data the benchmarks read:
//   quipstow-genlib <phrases> <output file>                  a phrase library document
//   quipstow-genlib clipboard <records> <output file>        a clipboard history file
//   quipstow-genlib images <pictures> <data folder>          an image library (index and pictures)
//   quipstow-genlib photos <count> <kilobytes> <folder>      photo files to add to the image library
#include "data/phrase_document.h"
#include "data/phrase_store.h"
#include "library_generator.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

bool writeTo(const char *path, const QByteArray &bytes)
{
    QFile out(QString::fromLocal8Bit(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

int number(const char *text) { return QString::fromLocal8Bit(text).toInt(); }

}  // namespace

int main(int argc, char **argv)
{
    // Pictures are drawn with QPainter, which needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (argc == 4 && kind == QLatin1String("clipboard"))
        return writeTo(argv[3], generateClipboardHistory(number(argv[2]))) ? 0 : 1;
    if (argc == 4 && kind == QLatin1String("images"))
        return writeImageLibrary(QString::fromLocal8Bit(argv[3]), number(argv[2])) ? 0 : 1;
    if (argc == 5 && kind == QLatin1String("photos"))
        return writePhotos(QString::fromLocal8Bit(argv[4]), number(argv[2]), number(argv[3])).isEmpty() ? 1 : 0;
    if (argc == 3) {
        const GeneratedLibrary lib = generateLibrary(number(argv[1]));
        return writeTo(argv[2], encodePhraseDocument(lib.groups, lib.phrases)) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: %s <phrases> <output file>\n"
                 "       %s clipboard <records> <output file>\n"
                 "       %s images <pictures> <data folder>\n"
                 "       %s photos <count> <kilobytes> <folder>\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
