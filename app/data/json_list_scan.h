#pragma once

#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstddef>
#include <vector>

// Runs `work` on each of `items` on the shared pool's threads. The calling thread, often one of
// the pool's own, gives its place up while it waits, so that all of the pool's threads work.
template <typename T, typename F> void eachInParallel(std::vector<T> &items, F work)
{
    if (items.size() == 1) {
        work(items.front());
        return;
    }
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->releaseThread();
    const auto takeBack = qScopeGuard([pool] { pool->reserveThread(); });
    QtConcurrent::blockingMap(items, work);
}

// How many readable bytes must follow the bytes scanned: they are read in blocks of 64.
inline constexpr size_t kJsonListScanPadding = 64;

// JSON's white space.
inline bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A stretch of bytes.
struct JsonPiece {
    const char *begin = nullptr;
    size_t size = 0;
};

// Items that follow each other in a JSON list: item i lies between separators i and i + 1 (the
// list's '[', its commas, its ']').
struct JsonItemRun {
    std::vector<const char *> separators;
    size_t items() const { return separators.size() - 1; }
    // Item i with white space trimmed; empty when there is nothing else between the separators.
    JsonPiece item(size_t i) const;
};

// Finds the items of a JSON list whose bytes start at `begin` (just past its '['), on several
// threads for a long list, in runs of those that start within a megabyte of each other; the
// bytes run to `end` and kJsonListScanPadding more are readable. Returns where the list's ']'
// is, or nullptr when the bytes end first or a bracket closes at the list's own level that is
// not its ']'. Texts are told apart as JSON does; what lies in the items is not checked (an item
// can be empty, or not JSON): that is for the reader of each item.
const char *scanJsonList(const char *begin, const char *end, std::vector<JsonItemRun> *runs);
