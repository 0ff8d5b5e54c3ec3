#include "data/json_list_scan.h"

#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The list is read in chunks of 64-byte blocks. Each block is classified at once: which of its
// bytes are quotes, backslashes, brackets and commas, and which lie inside a text (by quotes that no
// odd run of backslashes escapes, and a running parity of those quotes). What a chunk needs from
// the chunks before it is whether it starts inside a text and at what depth: a first pass over
// all chunks finds each chunk's quote parity and bracket balance for both beginnings, then a
// second finds the list's own commas and its end in every chunk from its now known beginning.
// A chunk's first byte is escaped when an odd run of backslashes ends just before it, which is
// read from the bytes themselves.

constexpr size_t kBlock = 64;
constexpr size_t kChunk = size_t(1) << 20;  // a multiple of kBlock
static_assert(kJsonListScanPadding >= kBlock);

struct BlockBits {
    uint64_t opens = 0;   // '{' '['
    uint64_t closes = 0;  // '}' ']'
    uint64_t commas = 0;
    uint64_t quotes = 0;
    uint64_t backslashes = 0;
};

// The 64 bytes from `block`, of which the first `left` count (the padding makes 64 readable).
BlockBits classify(const char *block, size_t left)
{
    BlockBits bits;
#ifdef __SSE2__
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
        // '[' and '{', ']' and '}' differ only in 0x20.
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        auto mask = [i](__m128i match) { return uint64_t(unsigned(_mm_movemask_epi8(match))) << (16 * i); };
        bits.opens |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
        bits.closes |= mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
        bits.commas |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')));
        bits.quotes |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
        bits.backslashes |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    }
#else
    for (size_t i = 0; i < kBlock; ++i) {
        const char c = block[i];
        bits.opens |= uint64_t(c == '{' || c == '[') << i;
        bits.closes |= uint64_t(c == '}' || c == ']') << i;
        bits.commas |= uint64_t(c == ',') << i;
        bits.quotes |= uint64_t(c == '"') << i;
        bits.backslashes |= uint64_t(c == '\\') << i;
    }
#endif
    if (left < kBlock) {
        const uint64_t inside = (uint64_t(1) << left) - 1;
        bits.opens &= inside;
        bits.closes &= inside;
        bits.commas &= inside;
        bits.quotes &= inside;
        bits.backslashes &= inside;
    }
    return bits;
}

// Whether a text is open, carried from block to block.
struct TextState {
    uint64_t inText = 0;   // all ones inside a text
    uint64_t escaped = 0;  // 1 when the block's first byte is escaped
};

// The bytes of the block inside a text: from each opening quote up to its closing one.
uint64_t textBits(const BlockBits &bits, TextState &state)
{
    uint64_t escaped;
    if (!bits.backslashes) {
        escaped = state.escaped;
        state.escaped = 0;
    } else {
        // The byte after each odd-numbered backslash of a run is escaped.
        constexpr uint64_t odd = 0xAAAAAAAAAAAAAAAAull;
        const uint64_t starts = bits.backslashes & ~state.escaped;
        const uint64_t code = (((starts << 1) | odd) - starts) ^ odd;
        escaped = code ^ (bits.backslashes | state.escaped);
        state.escaped = (code & bits.backslashes) >> 63;
    }
    uint64_t inText = bits.quotes & ~escaped;
    for (int shift = 1; shift < 64; shift <<= 1)
        inText ^= inText << shift;
    inText ^= state.inText;
    state.inText = uint64_t(int64_t(inText) >> 63);
    return inText;
}

// What a scan of the list carries into a chunk.
struct ChunkStart {
    TextState text;
    int64_t depth = 0;  // brackets open inside the list
};

class ListScan {
public:
    // The list's bytes start at `begin` (just past its '['); the document ends at `end`.
    ListScan(const char *begin, const char *end) : m_begin(begin), m_end(end) {}

    // As scanJsonList.
    const char *run(std::vector<JsonItemRun> *runs)
    {
        if (m_begin >= m_end)
            return nullptr;
        const size_t size = size_t(m_end - m_begin);
        std::vector<Chunk> chunks((size + kChunk - 1) / kChunk);
        for (size_t i = 0; i < chunks.size(); ++i) {
            chunks[i].begin = m_begin + i * kChunk;
            chunks[i].end = i + 1 == chunks.size() ? m_end : chunks[i].begin + kChunk;
            chunks[i].start.text.escaped = escapedAt(chunks[i].begin);
        }
        eachInParallel(chunks, [](Chunk &c) { balance(c); });
        // Each chunk's beginning from the balances of those before it. A chunk past the list's
        // end gets a meaningless one, and what it finds is never used.
        for (size_t i = 1; i < chunks.size(); ++i) {
            const Chunk &before = chunks[i - 1];
            const bool inText = before.start.text.inText != 0;
            chunks[i].start.text.inText = (inText != before.flipsText) ? ~uint64_t(0) : 0;
            chunks[i].start.depth = before.start.depth + (inText ? before.balanceInText : before.balance);
        }
        chunks.front().commas.push_back(m_begin - 1);  // the '[' comes before the first item
        eachInParallel(chunks, [](Chunk &c) { findSeparators(c); });
        // A run ends where the next one starts.
        JsonItemRun *last = nullptr;
        for (Chunk &c : chunks) {
            if (c.fault)
                return nullptr;
            if (!c.commas.empty()) {
                if (last)
                    last->separators.push_back(c.commas.front());
                runs->push_back({std::move(c.commas)});
                last = &runs->back();
            }
            if (c.close) {
                last->separators.push_back(c.close);
                return c.close;
            }
        }
        return nullptr;
    }

private:
    struct Chunk {
        const char *begin = nullptr;
        const char *end = nullptr;
        ChunkStart start;
        // The first pass: whether the chunk's quotes change what a text is open, and its brackets'
        // balance when it starts outside a text and when inside one.
        bool flipsText = false;
        int64_t balance = 0;
        int64_t balanceInText = 0;
        // The second pass: the list's own commas, and its ']' (or a fault) when in this chunk.
        std::vector<const char *> commas;
        const char *close = nullptr;
        bool fault = false;
    };

    // Whether the byte at `at` follows an odd run of backslashes (counting from the list's start).
    uint64_t escapedAt(const char *at) const
    {
        size_t run = 0;
        while (at - run > m_begin && at[-1 - std::ptrdiff_t(run)] == '\\')
            ++run;
        return run & 1;
    }

    static void balance(Chunk &c)
    {
        TextState text{0, c.start.text.escaped};
        for (const char *block = c.begin; block < c.end; block += kBlock) {
            const BlockBits bits = classify(block, size_t(c.end - block));
            const uint64_t inText = textBits(bits, text);
            if (bits.opens | bits.closes) {
                const int all = std::popcount(bits.opens) - std::popcount(bits.closes);
                const int outside = std::popcount(bits.opens & ~inText) - std::popcount(bits.closes & ~inText);
                c.balance += outside;
                c.balanceInText += all - outside;
            }
        }
        c.flipsText = text.inText != 0;
    }

    static void findSeparators(Chunk &c)
    {
        TextState text = c.start.text;
        int64_t depth = c.start.depth;
        for (const char *block = c.begin; block < c.end; block += kBlock) {
            const BlockBits bits = classify(block, size_t(c.end - block));
            const uint64_t outside = ~textBits(bits, text);
            uint64_t brackets = (bits.opens | bits.closes) & outside;
            const uint64_t commas = bits.commas & outside;
            // Commas count only where no bracket is open: between the brackets that leave the
            // depth at zero and the next one.
            int from = 0;
            for (;;) {
                const int at = brackets ? std::countr_zero(brackets) : int(kBlock);
                if (depth == 0 && from < at) {
                    const uint64_t upTo = at == int(kBlock) ? ~uint64_t(0) : (uint64_t(1) << at) - 1;
                    for (uint64_t m = commas & upTo & (~uint64_t(0) << from); m; m &= m - 1)
                        c.commas.push_back(block + std::countr_zero(m));
                }
                if (at == int(kBlock))
                    break;
                brackets &= brackets - 1;
                if ((bits.opens >> at) & 1) {
                    ++depth;
                } else if (depth > 0) {
                    --depth;
                } else {
                    if (block[at] == ']')
                        c.close = block + at;
                    else
                        c.fault = true;
                    return;
                }
                from = at + 1;
            }
        }
    }

    const char *m_begin;
    const char *m_end;
};

}  // namespace

JsonPiece JsonItemRun::item(size_t i) const
{
    const char *begin = separators[i] + 1;
    const char *end = separators[i + 1];
    while (begin < end && isJsonSpace(*begin))
        ++begin;
    while (end > begin && isJsonSpace(end[-1]))
        --end;
    return {begin, size_t(end - begin)};
}

const char *scanJsonList(const char *begin, const char *end, std::vector<JsonItemRun> *runs)
{
    return ListScan(begin, end).run(runs);
}
