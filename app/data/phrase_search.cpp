#include "data/phrase_search.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

bool matches(const Phrase &phrase, const std::optional<QString> &scope, const QString &needle)
{
    if (scope && phrase.groupId() != *scope)
        return false;
    return needle.isEmpty() || phrase.lowerContent().contains(needle);
}

// Positions [begin, end) of `phrases`, or of `candidates` when given, that match.
QList<qsizetype> scanPart(const QList<Phrase> &phrases, const std::optional<QString> &scope, const QString &needle,
                          const QList<qsizetype> *candidates, qsizetype begin, qsizetype end)
{
    QList<qsizetype> hits;
    for (qsizetype i = begin; i < end; ++i) {
        const qsizetype at = candidates ? (*candidates)[i] : i;
        if (matches(phrases[at], scope, needle))
            hits.append(at);
    }
    return hits;
}

}  // namespace

QList<qsizetype> matchingPhrases(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                 const QString &needle, const QList<qsizetype> *candidates)
{
    const qsizetype count = candidates ? candidates->size() : phrases.size();
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype parts = std::min<qsizetype>(threads, (count + kSearchPartSize - 1) / kSearchPartSize);
    if (parts <= 1)
        return scanPart(phrases, scope, needle, candidates, 0, count);
    // The first part runs here while the pool runs the others; the lists are only read.
    const qsizetype step = (count + parts - 1) / parts;
    QList<QFuture<QList<qsizetype>>> others;
    for (qsizetype begin = step; begin < count; begin += step) {
        const qsizetype end = std::min(count, begin + step);
        others.append(QtConcurrent::run([&phrases, &scope, &needle, candidates, begin, end] {
            return scanPart(phrases, scope, needle, candidates, begin, end);
        }));
    }
    QList<qsizetype> hits = scanPart(phrases, scope, needle, candidates, 0, std::min(count, step));
    for (QFuture<QList<qsizetype>> &part : others)
        hits.append(part.result());
    return hits;
}

QList<Phrase> phrasesAt(const QList<Phrase> &phrases, const QList<qsizetype> &positions)
{
    QList<Phrase> out;
    out.reserve(positions.size());
    for (const qsizetype i : positions)
        out.append(phrases[i]);
    return out;
}

void foldForSearch(QList<Phrase> phrases)
{
    // One thread: the first keystroke may come while it runs, and takes what is made so far.
    QThreadPool::globalInstance()->start([phrases = std::move(phrases)]() {
        for (const Phrase &p : phrases)
            p.lowerContent();
    });
}

PhraseSearchMemo::Plan PhraseSearchMemo::plan(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                               const QString &needle)
{
    if (m_source.constData() != phrases.constData() || m_source.size() != phrases.size()) {
        m_source = phrases;
        m_entries.clear();
    }
    const Entry *narrowest = nullptr;
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.scope != scope)
            continue;
        if (e.needle == needle)
            return Plan{e.hits, std::nullopt};
        // Every text holding the needle holds each part of it.
        if (needle.contains(e.needle) && (!narrowest || e.hits.size() < narrowest->hits.size()))
            narrowest = &e;
    }
    Plan plan;
    if (narrowest)
        plan.candidates = narrowest->hits;
    return plan;
}

void PhraseSearchMemo::remember(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                const QString &needle, const QList<qsizetype> &hits)
{
    if (m_source.constData() != phrases.constData() || m_source.size() != phrases.size())
        return;
    m_entries.prepend(Entry{scope, needle, hits});
    // A group's whole list (no needle) stays longest: every search in it starts from there.
    if (m_entries.size() > kEntries) {
        qsizetype drop = m_entries.size() - 1;
        while (drop > 0 && m_entries[drop].needle.isEmpty())
            --drop;
        m_entries.removeAt(m_entries[drop].needle.isEmpty() ? m_entries.size() - 1 : drop);
    }
}

QList<qsizetype> PhraseSearchMemo::search(const QList<Phrase> &phrases, const std::optional<QString> &scope,
                                          const QString &needle)
{
    Plan how = plan(phrases, scope, needle);
    if (how.hits)
        return *how.hits;
    QList<qsizetype> hits = matchingPhrases(phrases, scope, needle, how.candidates ? &*how.candidates : nullptr);
    remember(phrases, scope, needle, hits);
    return hits;
}
