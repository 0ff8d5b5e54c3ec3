#include "data/phrase_search.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Below this many positions one thread scans them all. Small enough that a narrowed search (among
// the ten thousand or so hits of a first letter) is spread over the pool too: the part the calling
// thread keeps is what the keystroke waits for.
constexpr qsizetype kPartSize = 2048;
// From this many phrases on, their folded texts are copied into one: below it each phrase's own
// folded text is read where it is (a copy of the whole library's text costs more memory than the
// shorter scan gains).
constexpr qsizetype kOneTextFrom = 32768;

// Whether `text` holds `needle` (not empty): a vectorised look for the needle's first character,
// then a comparison of the rest where it is found. Most texts of a large list do not hold the first
// character at all, and the look passes over them many characters at a time.
bool holds(QStringView text, QStringView needle)
{
    const QChar first = needle.front();
    const QStringView rest = needle.sliced(1);
    const qsizetype last = text.size() - needle.size();
    for (qsizetype from = 0; from <= last;) {
        const qsizetype at = text.indexOf(first, from);
        if (at < 0 || at > last)
            return false;
        if (text.sliced(at + 1, rest.size()) == rest)
            return true;
        from = at + 1;
    }
    return false;
}

// Whether the phrase at `at` matches, its folded text read from `folded` when given.
bool matchesAt(const QList<Phrase> &phrases, const QList<QStringView> *folded, qsizetype at,
               const std::optional<QString> &scope, const QString &needle)
{
    if (scope && phrases[at].groupId() != *scope)
        return false;
    if (needle.isEmpty())
        return true;
    return holds(folded ? (*folded)[at] : QStringView(phrases[at].lowerContent()), needle);
}

// Positions [begin, end) of `phrases`, or of `candidates` when given, that match.
QList<qsizetype> scanPart(const QList<Phrase> &phrases, const QList<QStringView> *folded,
                          const std::optional<QString> &scope, const QString &needle,
                          const QList<qsizetype> *candidates, qsizetype begin, qsizetype end)
{
    QList<qsizetype> hits;
    for (qsizetype i = begin; i < end; ++i) {
        const qsizetype at = candidates ? (*candidates)[i] : i;
        if (matchesAt(phrases, folded, at, scope, needle))
            hits.append(at);
    }
    return hits;
}

}  // namespace

QList<qsizetype> matchingPhrases(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                 const QString &needle, const QList<qsizetype> *candidates,
                                 const QList<QStringView> *folded)
{
    const qsizetype count = candidates ? candidates->size() : phrases.size();
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype parts = std::min<qsizetype>(threads, (count + kPartSize - 1) / kPartSize);
    if (parts <= 1)
        return scanPart(phrases, folded, scope, needle, candidates, 0, count);
    // The first part runs here while the pool runs the others; the lists are only read.
    const qsizetype step = (count + parts - 1) / parts;
    QList<QFuture<QList<qsizetype>>> others;
    for (qsizetype begin = step; begin < count; begin += step) {
        const qsizetype end = std::min(count, begin + step);
        others.append(QtConcurrent::run([&phrases, folded, &scope, &needle, candidates, begin, end] {
            return scanPart(phrases, folded, scope, needle, candidates, begin, end);
        }));
    }
    QList<qsizetype> hits = scanPart(phrases, folded, scope, needle, candidates, 0, std::min(count, step));
    for (QFuture<QList<qsizetype>> &part : others)
        hits.append(part.result());
    return hits;
}

QFuture<FoldedPhrases> foldForSearch(QList<Phrase> phrases)
{
    return QtConcurrent::run([phrases = std::move(phrases)]() {
        FoldedPhrases folded{phrases, {}, {}};
        folded.texts.reserve(phrases.size());
        if (phrases.size() < kOneTextFrom) {
            for (const Phrase &p : phrases)
                folded.texts.append(QStringView(p.lowerContent()));
            return folded;
        }
        qsizetype total = 0;
        for (const Phrase &p : phrases)
            total += p.content().size();
        // Folding may lengthen a text a little (a character whose lower case is two).
        folded.text.reserve(total + total / 64 + 16);
        QList<qsizetype> starts;
        starts.reserve(phrases.size() + 1);
        for (const Phrase &p : phrases) {
            starts.append(folded.text.size());
            folded.text.append(p.content().toLower());
        }
        starts.append(folded.text.size());
        // Views only once the text no longer grows (and moves).
        const QStringView all(folded.text);
        for (qsizetype i = 0; i + 1 < starts.size(); ++i)
            folded.texts.append(all.sliced(starts[i], starts[i + 1] - starts[i]));
        return folded;
    });
}

void PhraseSearchMemo::prepare(const QList<Phrase> &phrases)
{
    if ((m_folded && same(m_folded->source, phrases)) || (m_folding && same(m_foldingSource, phrases)))
        return;
    m_folded.reset();  // another list's: nothing keeps it alive for them
    m_foldingSource = phrases;
    m_folding = foldForSearch(phrases);
}

const QList<QStringView> *PhraseSearchMemo::foldedTexts(const QList<Phrase> &phrases)
{
    if (m_folding && m_folding->isFinished()) {
        m_folded = m_folding->result();
        m_folding.reset();
        m_foldingSource = {};
    }
    if (m_folded && same(m_folded->source, phrases))
        return &m_folded->texts;
    // A list changed since: its texts are folded for the next keystroke.
    prepare(phrases);
    return nullptr;
}

QList<qsizetype> PhraseSearchMemo::search(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                          const QString &needle)
{
    if (!same(m_source, phrases)) {
        m_source = phrases;
        m_entries.clear();
    }
    const Entry *narrowest = nullptr;
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.scope != scope)
            continue;
        if (e.needle == needle)
            return e.hits;
        // Every text holding the needle holds each part of it.
        if (needle.contains(e.needle) && (!narrowest || e.hits.size() < narrowest->hits.size()))
            narrowest = &e;
    }
    // A group's whole list reads no text (and starts no folding: at start-up it comes before the
    // first frame).
    QList<qsizetype> hits = matchingPhrases(phrases, scope, needle, narrowest ? &narrowest->hits : nullptr,
                                            needle.isEmpty() ? nullptr : foldedTexts(phrases));
    m_entries.prepend(Entry{scope, needle, hits});
    // A group's whole list (no needle) stays longest: every search in it starts from there.
    if (m_entries.size() > kEntries) {
        qsizetype drop = m_entries.size() - 1;
        while (drop > 0 && m_entries[drop].needle.isEmpty())
            --drop;
        m_entries.removeAt(m_entries[drop].needle.isEmpty() ? m_entries.size() - 1 : drop);
    }
    return hits;
}
