#pragma once

#include "models/phrase.h"

#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// Room for many phrases read at once (a library of 100,000 being opened): their records and
// texts are laid out in a few large blocks of memory instead of several small allocations each.
// Where every fresh page of memory costs a trap to a host, those allocations are most of the cost
// of reading the phrases; large blocks take huge pages.
//
// The phrases made here are used like any other. Their records keep the block alive; the texts
// are QStrings whose shared data lies in the block, with one reference held by the block itself,
// so that Qt never frees them. Once the last phrase is gone the block gives its memory back as
// soon as no copy of one of its texts is left anywhere (until then it is kept aside and looked at
// again whenever a block is made or freed).
//
// One thread fills a block; finish() ends the filling.
class PhraseBlock : public std::enable_shared_from_this<PhraseBlock> {
public:
    // Room for `phrases` records; texts in pieces of about `textBytes` bytes each (a text takes
    // two bytes a UTF-16 unit and 24 more).
    static std::shared_ptr<PhraseBlock> create(qsizetype phrases, size_t textBytes);
    ~PhraseBlock();
    PhraseBlock(const PhraseBlock &) = delete;
    PhraseBlock &operator=(const PhraseBlock &) = delete;

    // A text in the block, read from valid UTF-8 as QString::fromUtf8 reads it.
    QString fromUtf8(std::string_view utf8);
    // The phrase the Phrase constructor makes, with its record in the block.
    Phrase phrase(QString id, QString groupId, QString content, QStringList images = {},
                  QList<PhraseAttachment> attachments = {});
    // Gives back the room left unused.
    void finish();

private:
    struct Piece {
        char *begin = nullptr;
        size_t bytes = 0;
        size_t used = 0;
    };
    // Whether a copy of a text in the pieces is still held outside the block.
    static bool referenced(const std::vector<Piece> &pieces);
    // Keeps `pieces` aside (when given), then frees the pieces kept aside that nothing refers to.
    static void keepAndSweep(std::vector<Piece> *pieces);

    PhraseBlock(qsizetype phrases, size_t textBytes);
    // `units` UTF-16 units of room for a text, or nullptr when no memory is left.
    char *room(qsizetype units);
    QString place(char *at, qsizetype units);

    Phrase::Data *m_records = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
    size_t m_pieceBytes = 0;
    std::vector<Piece> m_pieces;
    QStringDecoder m_decoder;
};
