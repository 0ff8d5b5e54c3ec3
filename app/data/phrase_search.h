#pragma once

#include "models/phrase.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The positions in `phrases` of those whose folded text (Phrase::lowerContent) contains the
// needle, in order, limited to the group `scope` when one is given. With `candidates` only those
// positions are looked at (an earlier search's hits for a shorter needle). With `folded` (each
// phrase's folded text, in the list's order) the texts are read from there. Pure: a long scan is
// split into parts that run on the thread pool.
QList<qsizetype> matchingPhrases(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                 const QString &needle, const QList<qsizetype> *candidates = nullptr,
                                 const QList<QStringView> *folded = nullptr);

// The folded texts of a phrase list (what Phrase::lowerContent gives), a view of each in the list's
// order. In a long list they are copied one after another into one text, so that a scan reads
// memory in order instead of going through each phrase to a text of its own somewhere else; in a
// shorter one the views show each phrase's own folded text, which the list (shared here) keeps. The
// text is never changed once made, so the views hold for as long as any copy of it lives.
struct FoldedPhrases {
    QList<Phrase> source;  // the list folded (shared)
    QString text;
    QList<QStringView> texts;
};

// Folds every phrase of the list on the thread pool, not awaited. The list's data stays shared
// meanwhile; a keystroke that comes first reads each phrase's own folded text.
QFuture<FoldedPhrases> foldForSearch(QList<Phrase> phrases);

// Remembers the last searches over one state of the phrase list, so that a needle that extends an
// earlier one only looks among that one's hits, and a needle searched before (typed, then erased)
// is not searched again; a group's whole list (the empty needle) is forgotten last. A changed list
// (its data no longer shared) forgets everything. Once the list's folded texts are made (prepare,
// or the first search of a list starts them) the scans read them.
class PhraseSearchMemo {
public:
    QList<qsizetype> search(const QList<Phrase> &phrases, const std::optional<QString> &scope, const QString &needle);
    // Starts folding the list's texts on the pool, unless that is done or under way.
    void prepare(const QList<Phrase> &phrases);

private:
    struct Entry {
        std::optional<QString> scope;
        QString needle;
        QList<qsizetype> hits;
    };
    static constexpr int kEntries = 8;
    static bool same(const QList<Phrase> &a, const QList<Phrase> &b)
    {
        return a.constData() == b.constData() && a.size() == b.size();
    }
    // The folded texts of `phrases` when they are made, else none.
    const QList<QStringView> *foldedTexts(const QList<Phrase> &phrases);

    QList<Phrase> m_source;  // shares the searched list's data while it is unchanged
    QList<Entry> m_entries;  // newest first
    std::optional<QFuture<FoldedPhrases>> m_folding;
    QList<Phrase> m_foldingSource;  // the list being folded
    std::optional<FoldedPhrases> m_folded;
};
