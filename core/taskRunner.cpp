/*
 * Runs queued jobs on pool threads and hands their results back on the calling thread in
 * submission order. A job gets its sequence number in submit, passes through m_queue to runWorker,
 * and its outcome waits in m_done until deliverReady reaches that number. The submitting, draining
 * and finishing calls deliver while they wait, so callbacks run only inside them. One mutex guards
 * the queue, the reorder buffer, the counters and both end flags.
 */
#include "core/taskRunner.h"

#include "core/fileUtil.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> g_liveTaskThreads{0};

// Tasks queued or waiting to be delivered per thread: enough to keep every
// thread busy while one slow task holds up the delivery order.
constexpr std::size_t JOBS_PER_THREAD = 4;

} // namespace

int gf_liveTaskThreads()
{
    return g_liveTaskThreads.load();
}

TaskRunner::TaskRunner(int workers)
{
    // Any negative count takes g_maxWorkers; 0, or a throttle value below 1, still gives one
    // thread.
    const int count = std::max(1, workers < 0 ? g_maxWorkers.load() : workers);
    m_capacity = static_cast<std::size_t>(count) * JOBS_PER_THREAD;
    m_threads.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i) {
            // Counted before the thread starts, so its own decrement on exit cannot come first; a
            // failed start takes it back.
            g_liveTaskThreads.fetch_add(1);
            try {
                m_threads.emplace_back([this] { runWorker(); });
            } catch (...) {
                g_liveTaskThreads.fetch_sub(1);
                throw;
            }
        }
    } catch (...) {
        // No destructor runs for a constructor that throws, and destroying a joinable std::thread
        // terminates the process.
        cancel(); // the threads already started are joined before the error leaves
        throw;
    }
}

TaskRunner::~TaskRunner()
{
    cancel();
}

void TaskRunner::runWorker()
{
    for (;;) {
        Queued item;
        {
            std::unique_lock lock(m_mutex);
            m_jobQueued.wait(lock, [this] { return m_cancelled || m_closed || !m_queue.empty(); });
            // Without a cancel, an empty queue here means the pool is closed; jobs queued before
            // the closing still run first.
            if (m_cancelled || m_queue.empty()) {
                break;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Done done{std::move(item.job.deliver), std::move(item.job.fail), nullptr};
        {
            g_runningWorkers.fetch_add(1);
            const WorkerSlot slot;
            try {
                item.job.work();
            } catch (...) {
                // An exception leaving the thread function would terminate the process, so it
                // travels to fail instead.
                done.error = std::current_exception();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_cancelled) {
                m_done.emplace(item.sequence, std::move(done));
            }
        }
        m_resultReady.notify_one();
    }
    g_liveTaskThreads.fetch_sub(1);
}

bool TaskRunner::deliverReady(std::unique_lock<std::mutex>& lock)
{
    bool any = false;
    for (;;) {
        const auto next = m_done.find(m_nextDelivery);
        if (next == m_done.end() || m_cancelled) {
            return any;
        }
        Done done = std::move(next->second);
        m_done.erase(next);
        ++m_nextDelivery;
        any = true;
        // The result is removed and the counter moved before unlocking, so a callback may submit
        // again and workers can store results meanwhile.
        lock.unlock();
        if (done.error) {
            done.fail(done.error);
        } else {
            done.deliver();
        }
        lock.lock();
    }
}

bool TaskRunner::submit(Job job)
{
    std::unique_lock lock(m_mutex);
    // With 2 threads the capacity is 8: the ninth job waits until result 0 is delivered, even if 1
    // to 7 are done.
    while (!m_cancelled && m_nextSequence - m_nextDelivery >= m_capacity) {
        if (!deliverReady(lock)) {
            m_resultReady.wait(lock);
        }
    }
    if (m_cancelled || m_closed) {
        return false;
    }
    m_queue.push_back(Queued{m_nextSequence++, std::move(job)});
    lock.unlock();
    m_jobQueued.notify_one();
    return true;
}

bool TaskRunner::deliverUntil(const std::function<bool()>& done)
{
    std::unique_lock lock(m_mutex);
    while (!done()) {
        // Equal counters mean nothing is outstanding, so a wait would never end.
        if (m_cancelled || m_nextDelivery == m_nextSequence) {
            return false;
        }
        if (!deliverReady(lock)) {
            m_resultReady.wait(lock);
        }
    }
    return true;
}

void TaskRunner::drain()
{
    deliverUntil([] { return false; });
}

void TaskRunner::finish()
{
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_jobQueued.notify_all();
        while (!m_cancelled && m_nextDelivery < m_nextSequence) {
            if (!deliverReady(lock)) {
                m_resultReady.wait(lock);
            }
        }
    }
    join();
}

void TaskRunner::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_queue.clear();
        m_done.clear();
    }
    m_jobQueued.notify_all();
    m_resultReady.notify_all();
    join();
}

void TaskRunner::join()
{
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}
