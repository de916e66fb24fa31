#pragma once
// Tests take every record the reader queued at once; the engine itself takes
// at most two a tick.
#include "realtraffic/feedQueue.h"

#include <deque>
#include <mutex>

namespace testFeed {

inline std::deque<FeedRecord> takeAll()
{
    std::lock_guard lock(g_feedQueueMutex);
    std::deque<FeedRecord> taken;
    taken.swap(g_feedQueue);
    return taken;
}

} // namespace testFeed
