#pragma once
// Tests take every record the reader queued at once; the engine itself takes
// at most two a tick.
#include "realtraffic/feedQueue.h"

#include <limits>
#include <vector>

namespace testFeed {

inline std::vector<FeedRecord> takeAll(FeedQueue& queue)
{
    std::vector<FeedRecord> taken;
    queue.take(std::numeric_limits<std::size_t>::max(), taken);
    return taken;
}

} // namespace testFeed
