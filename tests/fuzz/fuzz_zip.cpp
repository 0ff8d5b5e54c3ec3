// The zip layer and the table-zip reader: listing and decoding entry names, reading entries
// with caps, manifests, and the sheet (a workbook inside the zip, or csv or txt text).
#include "data/table_zip_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ImportLimits limits = fuzzLimits();
    try {
        std::shared_ptr<ZipReader> archive = ZipReader::openBytes(
            bytesOf(data, size), std::make_shared<InflateBudget>(limits.minInflatedBytes), limits.maxEntries);
        for (const ZipEntry &e : archive->entries()) {
            try {
                archive->readAll(e, 1 << 20);
            } catch (const ZipError &) {
            }
        }
        ReadBudget budget(limits);
        const TableZip zip = readTableZip(archive, fuzzVocabulary(), budget);
        for (const ImportGroup &g : zip.groups) {
            for (const ImportPhrase &p : g.phrases) {
                for (const QString &name : p.images)
                    zip.files.pictures.value(importFileKey(name));
            }
        }
    } catch (const AppError &) {
    }
    return 0;
}
