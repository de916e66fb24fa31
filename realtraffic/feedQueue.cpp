#include "realtraffic/feedQueue.h"

std::atomic<std::int32_t> g_tick{0};
std::mutex g_feedQueueMutex;
std::deque<FeedRecord> g_feedQueue;
bool g_acceptFeed = false;

void gf_setAcceptFeed(bool accept)
{
    std::lock_guard lock(g_feedQueueMutex);
    g_acceptFeed = accept;
}

bool gf_queueFeedRecord(FeedRecord&& record)
{
    std::lock_guard lock(g_feedQueueMutex);
    if (!g_acceptFeed) {
        return false;
    }
    record.point.dueTick = static_cast<std::uint32_t>(g_tick.load() + FEED_DELAY_TICKS);
    g_feedQueue.push_back(std::move(record));
    return true;
}
