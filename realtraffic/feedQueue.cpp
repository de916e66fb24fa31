/*
 * A first-in, first-out queue under one mutex; push stamps the due tick, take ignores it.
 */
#include "realtraffic/feedQueue.h"

void FeedQueue::setAccepting(bool accept)
{
    std::lock_guard lock(m_mutex);
    m_accepting = accept;
}

bool FeedQueue::push(FeedRecord&& record)
{
    std::lock_guard lock(m_mutex);
    if (!m_accepting) {
        return false;
    }
    // A published tick of 500 gives 3500, replacing any dueTick the record brought.
    record.point.dueTick = static_cast<std::uint32_t>(m_tick.load() + FEED_DELAY_TICKS);
    m_records.push_back(std::move(record));
    return true;
}

std::size_t FeedQueue::take(std::size_t max, std::vector<FeedRecord>& out)
{
    std::lock_guard lock(m_mutex);
    std::size_t taken = 0;
    // Appends to out, keeping what it already holds.
    for (; taken < max && !m_records.empty(); ++taken) {
        out.push_back(std::move(m_records.front()));
        m_records.pop_front();
    }
    return taken;
}

std::size_t FeedQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

// Leaves m_accepting as it is, so later pushes can refill the queue.
void FeedQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}
