// Delimited and headed text: strict UTF-8, the csv reader, and the groups made of rows and of
// headed text.
#include "data/csv_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = bytesOf(data, size);
    try {
        const QString text = decodeUtf8(input);
        ReadBudget csvBudget(fuzzLimits());
        groupsFromRows(parseCsv(text, csvBudget), fuzzVocabulary());
        ReadBudget textBudget(fuzzLimits());
        groupsFromText(text, fuzzVocabulary(), textBudget);
    } catch (const AppError &) {
    }
    return 0;
}
