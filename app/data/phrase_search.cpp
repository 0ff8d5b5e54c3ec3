#include "data/phrase_search.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Below this many positions one thread scans them all.
constexpr qsizetype kPartSize = 8192;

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
    const qsizetype parts = std::min<qsizetype>(threads, (count + kPartSize - 1) / kPartSize);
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

void foldForSearch(QList<Phrase> phrases)
{
    // One thread: the first keystroke may come while it runs, and takes what is made so far.
    QThreadPool::globalInstance()->start([phrases = std::move(phrases)]() {
        for (const Phrase &p : phrases)
            p.lowerContent();
    });
}

QList<qsizetype> PhraseSearchMemo::search(const QList<Phrase> &phrases, const std::optional<QString> &scope,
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
            return e.hits;
        // Every text holding the needle holds each part of it.
        if (needle.contains(e.needle) && (!narrowest || e.hits.size() < narrowest->hits.size()))
            narrowest = &e;
    }
    QList<qsizetype> hits = matchingPhrases(phrases, scope, needle, narrowest ? &narrowest->hits : nullptr);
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
