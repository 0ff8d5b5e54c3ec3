// The older backup's reader: an input that starts like a zip archive is read as the backup;
// any other input is its "data.json", packed into a zip with two pictures.
#include "data/legacy_backup_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = bytesOf(data, size);
    QByteArray zip = input;
    if (!input.startsWith("PK"))
        zip = zipOf({{QStringLiteral("data.json"), input},
                     {QStringLiteral("images/a.jpg"), QByteArray("jpeg")},
                     {QStringLiteral("images/b.png"), QByteArray("png")}});
    const ImportLimits limits = fuzzLimits();
    try {
        auto archive =
            ZipReader::openBytes(zip, std::make_shared<InflateBudget>(limits.maxLegacyBackupBytes), limits.maxEntries);
        const LegacyBackup backup = readLegacyBackup(*archive, limits);
        for (const QString &name : backup.pictures) {
            if (const ZipEntry *e = archive->find(QStringLiteral("images/") + name)) {
                try {
                    archive->readAll(*e, limits.maxPictureBytes);
                } catch (const ZipError &) {
                }
            }
        }
    } catch (const AppError &) {
    }
    return 0;
}
