// Workbook reader: the input is the parts of a workbook separated by the byte 0x1E (the sheet,
// the shared strings, the workbook, its relationships, a second sheet), packed into a zip; an
// input that starts like a zip archive is read as the workbook itself.
#include "data/xlsx_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = bytesOf(data, size);
    QByteArray xlsx = input;
    if (!input.startsWith("PK")) {
        static const char *names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet2.xml"};
        QList<std::pair<QString, QByteArray>> parts;
        const QList<QByteArray> pieces = partsOf(input);
        for (qsizetype i = 0; i < pieces.size() && i < 5; ++i)
            parts.append({QString::fromLatin1(names[i]), pieces[i]});
        xlsx = zipOf(parts);
    }
    const ImportLimits limits = fuzzLimits();
    try {
        auto archive =
            ZipReader::openBytes(xlsx, std::make_shared<InflateBudget>(limits.minInflatedBytes), limits.maxEntries);
        ReadBudget budget(limits);
        const QList<WorkbookSheet> sheets = parseXlsx(*archive, budget);
        groupsFromWorkbook(sheets, fuzzVocabulary());
    } catch (const AppError &) {
    }
    return 0;
}
