#pragma once

#include "models/phrase.h"

#include <QList>
#include <QString>

#include <optional>

// The positions in `phrases` of those whose folded text (Phrase::lowerContent) contains the
// needle, in order, limited to the group `scope` when one is given. With `candidates` only those
// positions are looked at (an earlier search's hits for a shorter needle). Pure: a long scan is
// split into parts that run on the thread pool.
QList<qsizetype> matchingPhrases(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                 const QString &needle, const QList<qsizetype> *candidates = nullptr);

// Makes the folded text of every phrase on the thread pool, not awaited, so that the first search
// finds it made. The list's data stays shared meanwhile.
void foldForSearch(QList<Phrase> phrases);

// Remembers the last searches over one state of the phrase list, so that a needle that extends an
// earlier one only looks among that one's hits, and a needle searched before (typed, then erased)
// is not searched again; a group's whole list (the empty needle) is forgotten last. A changed list
// (its data no longer shared) forgets everything.
class PhraseSearchMemo {
public:
    QList<qsizetype> search(const QList<Phrase> &phrases, const std::optional<QString> &scope, const QString &needle);

private:
    struct Entry {
        std::optional<QString> scope;
        QString needle;
        QList<qsizetype> hits;
    };
    static constexpr int kEntries = 8;
    QList<Phrase> m_source;  // shares the searched list's data while it is unchanged
    QList<Entry> m_entries;  // newest first
};
