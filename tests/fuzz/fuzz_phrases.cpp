// "phrases.json": the reader that reads a document in pieces must agree with reading it through a
// JSON tree and the records' fromJson, and never fail in any other way than with an error.
#include "data/phrase_document.h"
#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = bytesOf(data, size);
    PhraseDocument fast;
    try {
        fast = parsePhraseDocument(input);
    } catch (const AppError &) {
        return 0;
    }
    // What was read must be what the tree reads.
    using nlohmann::ordered_json;
    const ordered_json root = ordered_json::parse(input.constData(), input.constData() + input.size());
    ordered_json out = ordered_json::object();
    out["groups"] = ordered_json::array();
    out["phrases"] = ordered_json::array();
    for (const ordered_json &g : root.at("groups"))
        out["groups"].push_back(PhraseGroup::fromJson(g).toJson());
    for (const ordered_json &p : root.at("phrases"))
        out["phrases"].push_back(Phrase::fromJson(p).toJson());
    if (encodePhraseDocument(fast.groups, fast.phrases) != QByteArray::fromStdString(out.dump()))
        std::abort();
    return 0;
}
