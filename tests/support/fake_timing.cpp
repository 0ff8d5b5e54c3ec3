/*
 * Timers on a simulated time line that moves in advance(). Each timer object shares an Entry with
 * its factory: start() and stop() set the due time there, and advance() picks the earliest due
 * entry, moves the time to it and fires it. The timers hold a plain pointer to the factory, so it
 * must outlive them.
 */
#include "support/fake_timing.h"

#include <algorithm>
#include <limits>

struct FakeTimers::Entry {
    FakeTimers *owner = nullptr;
    qint64 due = -1;      // -1 when stopped
    qint64 interval = 0;  // > 0 for repeating timers
    std::function<void()> fire;
};

namespace {
class FakeOneShot final : public OneShotTimer {
public:
    FakeOneShot(FakeTimers *owner, FakeTimers::Entry *entry) : m_entry(entry), m_owner(owner)
    {
        entry->fire = [this] { emit timeout(); };
    }
    ~FakeOneShot() override;
    void start(int ms) override;
    void stop() override { m_entry->due = -1; }
    bool isActive() const override { return m_entry->due >= 0; }

    FakeTimers::Entry *m_entry;
    FakeTimers *m_owner;
};

class FakeRepeating final : public RepeatingTimer {
public:
    FakeRepeating(FakeTimers *owner, FakeTimers::Entry *entry) : m_entry(entry), m_owner(owner)
    {
        entry->fire = [this] { emit timeout(); };
    }
    ~FakeRepeating() override;
    void start(int ms) override;
    void stop() override { m_entry->due = -1; }
    bool isActive() const override { return m_entry->due >= 0; }

    FakeTimers::Entry *m_entry;
    FakeTimers *m_owner;
};
}  // namespace

// Helpers with access to the factory's private list.
struct FakeTimersAccess {
    static QList<FakeTimers::Entry *> &entries(FakeTimers *t);
    static qint64 now(FakeTimers *t);
};

std::unique_ptr<OneShotTimer> FakeTimers::oneShot()
{
    auto *e = new Entry;
    e->owner = this;
    m_entries << e;
    return std::make_unique<FakeOneShot>(this, e);
}

std::unique_ptr<RepeatingTimer> FakeTimers::repeating()
{
    auto *e = new Entry;
    e->owner = this;
    m_entries << e;
    return std::make_unique<FakeRepeating>(this, e);
}

int FakeTimers::activeCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](Entry *e) { return e->due >= 0; }));
}

void FakeTimers::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    // Searches the list afresh after every firing, because a callback may start, stop or destroy
    // timers. With a 40 ms repeating timer started at 0, advance(100) fires at 40 and 80, leaves
    // it due at 120 and ends at 100.
    for (;;) {
        Entry *next = nullptr;
        for (Entry *e : m_entries) {
            // The strict comparison lets the timer created first win a tie.
            if (e->due >= 0 && e->due <= target && (!next || e->due < next->due))
                next = e;
        }
        if (!next)
            break;
        // The clock moves before the callback, which so reads its own due time.
        if (m_clock)
            m_clock->advanceMs(next->due - m_now);
        m_now = next->due;
        // Set before firing, so that a stop() or start() inside the callback is not overwritten.
        next->due = next->interval > 0 ? m_now + next->interval : -1;
        next->fire();
    }
    if (m_clock)
        m_clock->advanceMs(target - m_now);
    m_now = target;
}

QList<FakeTimers::Entry *> &FakeTimersAccess::entries(FakeTimers *t) { return t->m_entries; }
qint64 FakeTimersAccess::now(FakeTimers *t) { return t->m_now; }

FakeOneShot::~FakeOneShot()
{
    // Taken off the list before it is freed, or advance() would read a dead entry.
    FakeTimersAccess::entries(m_owner).removeOne(m_entry);
    delete m_entry;
}
void FakeOneShot::start(int ms)
{
    m_entry->interval = 0;
    // start(0) is due at once but still waits for an advance(), for which 0 ms is enough.
    m_entry->due = FakeTimersAccess::now(m_owner) + ms;
}
FakeRepeating::~FakeRepeating()
{
    FakeTimersAccess::entries(m_owner).removeOne(m_entry);
    delete m_entry;
}
void FakeRepeating::start(int ms)
{
    // At least 1, since an interval of 0 marks a one-shot.
    m_entry->interval = std::max(1, ms);
    m_entry->due = FakeTimersAccess::now(m_owner) + m_entry->interval;
}
