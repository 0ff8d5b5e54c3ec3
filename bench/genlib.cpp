#include "data/phrase_document.h"
#include "data/phrase_store.h"
#include "library_generator.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <phrases> <output file>\n", argv[0]);
        return 2;
    }
    const GeneratedLibrary lib = generateLibrary(QString::fromLocal8Bit(argv[1]).toInt());
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    out.write(encodePhraseDocument(lib.groups, lib.phrases));
    return 0;
}
