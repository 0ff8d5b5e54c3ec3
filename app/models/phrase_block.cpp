#include "models/phrase_block.h"

#include "foundation/huge_pages.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

using TextData = QTypedArrayData<char16_t>;

// Where Qt expects a text's units after its header (so that QString sees no free room before
// them), and the room a text of n units takes, its terminating zero included.
constexpr size_t kTextAlign = alignof(TextData::AlignmentDummy);
constexpr size_t kHeaderBytes = (sizeof(QArrayData) + kTextAlign - 1) & ~(kTextAlign - 1);

size_t roomFor(qsizetype units)
{
    return (kHeaderBytes + (size_t(units) + 1) * sizeof(char16_t) + kTextAlign - 1) & ~(kTextAlign - 1);
}

}  // namespace

std::shared_ptr<PhraseBlock> PhraseBlock::create(qsizetype phrases, size_t textBytes)
{
    keepAndSweep(nullptr);
    // Freeing a block of thousands of records and its memory takes milliseconds; the thread that
    // lets go of its last phrase (the UI thread, when a reload replaces the library) leaves that
    // to the pool. Without a pool (at exit) it frees the block itself.
    return std::shared_ptr<PhraseBlock>(new PhraseBlock(phrases, textBytes), [](PhraseBlock *block) {
        QThreadPool *pool = QCoreApplication::instance() ? QThreadPool::globalInstance() : nullptr;
        if (pool)
            pool->start([block] { delete block; });
        else
            delete block;
    });
}

PhraseBlock::PhraseBlock(qsizetype phrases, size_t textBytes)
    : m_pieceBytes(std::max<size_t>(textBytes, size_t(1) << 20)),
      m_decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
{
    if (phrases > 0) {
        m_records = static_cast<Phrase::Data *>(allocateBulkMemory(size_t(phrases) * sizeof(Phrase::Data)));
        m_capacity = m_records ? phrases : 0;
    }
}

PhraseBlock::~PhraseBlock()
{
    for (qsizetype i = 0; i < m_used; ++i)
        m_records[i].~Data();
    releaseBulkMemory(m_records, size_t(m_capacity) * sizeof(Phrase::Data));
    keepAndSweep(&m_pieces);
}

bool PhraseBlock::referenced(const std::vector<Piece> &pieces)
{
    for (const Piece &piece : pieces) {
        for (size_t at = 0; at < piece.used;) {
            const auto *header = reinterpret_cast<const QArrayData *>(piece.begin + at);
            if (header->ref_.loadAcquire() != 1)
                return true;
            at += roomFor(header->alloc);
        }
    }
    return false;
}

void PhraseBlock::keepAndSweep(std::vector<Piece> *pieces)
{
    // Never destroyed: a phrase held by a static can outlive them at exit.
    static auto *const mutex = new std::mutex;
    static auto *const keptAside = new std::vector<std::vector<Piece>>;
    std::vector<std::vector<Piece>> &kept = *keptAside;
    std::vector<std::vector<Piece>> unreferenced;
    {
        const std::lock_guard lock(*mutex);
        if (pieces && !pieces->empty())
            kept.push_back(std::move(*pieces));
        // Only a holder of a copy can make another, so a text found with the block's reference
        // alone stays unreferenced.
        const auto free =
            std::stable_partition(kept.begin(), kept.end(), [](const std::vector<Piece> &p) { return referenced(p); });
        std::move(free, kept.end(), std::back_inserter(unreferenced));
        kept.erase(free, kept.end());
    }
    for (const std::vector<Piece> &list : unreferenced) {
        for (const Piece &piece : list)
            releaseBulkMemory(piece.begin, piece.bytes);
    }
}

char *PhraseBlock::room(qsizetype units)
{
    const size_t need = roomFor(units);
    if (m_pieces.empty() || m_pieces.back().bytes - m_pieces.back().used < need) {
        if (!m_pieces.empty())
            trimBulkMemory(m_pieces.back().begin, m_pieces.back().used, m_pieces.back().bytes);
        const size_t bytes = std::max(m_pieceBytes, need);
        char *begin = static_cast<char *>(allocateBulkMemory(bytes));
        if (!begin)
            return nullptr;
        m_pieces.push_back({begin, bytes, 0});
    }
    return m_pieces.back().begin + m_pieces.back().used;
}

// Makes the text whose units were written at `at` + kHeaderBytes: a header that the block holds
// one reference to, and the QString returned holds the other.
QString PhraseBlock::place(char *at, qsizetype units)
{
    auto *header = new (at) TextData;
    header->ref_.storeRelaxed(2);
    header->flags = {};
    header->alloc = units;
    auto *data = reinterpret_cast<char16_t *>(at + kHeaderBytes);
    data[units] = u'\0';
    m_pieces.back().used += roomFor(units);
    return QString(QString::DataPointer(header, data, units));
}

QString PhraseBlock::fromUtf8(std::string_view utf8)
{
    // A UTF-8 byte never makes more than one UTF-16 unit.
    char *at = utf8.empty() ? nullptr : room(qsizetype(utf8.size()));
    if (!at)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    auto *data = reinterpret_cast<QChar *>(at + kHeaderBytes);
    const QChar *end = m_decoder.appendToBuffer(data, QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    return place(at, qsizetype(end - data));
}

Phrase PhraseBlock::phrase(QString id, QString groupId, QString content, QStringList images,
                           QList<PhraseAttachment> attachments)
{
    if (m_used == m_capacity)
        return Phrase(std::move(id), std::move(groupId), std::move(content), std::move(images), std::move(attachments));
    Phrase::Data *record = new (m_records + m_used)
        Phrase::Data{std::move(id), std::move(groupId), std::move(content), std::move(images), std::move(attachments)};
    ++m_used;
    return Phrase(std::shared_ptr<const Phrase::Data>(shared_from_this(), record));
}

void PhraseBlock::finish()
{
    if (!m_pieces.empty())
        trimBulkMemory(m_pieces.back().begin, m_pieces.back().used, m_pieces.back().bytes);
    trimBulkMemory(m_records, size_t(m_used) * sizeof(Phrase::Data), size_t(m_capacity) * sizeof(Phrase::Data));
}
