// Replaces the global allocation functions: every byte handed out by new is
// counted until its delete. The usable size is what malloc really reserved.
#include "tests/bench/heapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by other static constructors before main are counted
// correctly.
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

// Returns null on failure and leaves the counters alone; each operator new decides whether to
// throw. A zero size asks for one byte, because malloc(0) may return null.
void* lf_allocate(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    // fetch_add returns the total before the addition, so the block is added again: 1000 in use
    // plus 24 usable gives 1024.
    const std::size_t now = g_inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the current value, so the loop ends once this thread's
    // total is stored or another thread has recorded one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void lf_release(void* p)
{
    if (p != nullptr) {
        // The size must be read before free, while the block is still valid.
        g_inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}

} // namespace

namespace heapCounter {

std::size_t bytesInUse()
{
    return g_inUse.load();
}
std::size_t peakBytes()
{
    return g_peak.load();
}
void resetPeak()
{
    g_peak.store(g_inUse.load());
}

} // namespace heapCounter

void* operator new(std::size_t size)
{
    if (void* p = lf_allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Inherits the bad_alloc throw from the single-object form.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return lf_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return lf_allocate(size);
}
void operator delete(void* p) noexcept
{
    lf_release(p);
}
void operator delete[](void* p) noexcept
{
    lf_release(p);
}
// The size passed in is ignored, since the counter was raised by the usable size, which can be
// larger.
void operator delete(void* p, std::size_t) noexcept
{
    lf_release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    lf_release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    lf_release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    lf_release(p);
}
