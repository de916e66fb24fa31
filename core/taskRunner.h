#pragma once
// A bounded pool of joinable threads for the scans. The submitting thread
// hands in tasks in walk order and gets their results back in that same
// order, whatever order the tasks finish in; the pool never holds more than a
// few tasks per thread, so memory stays flat over any number of files.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class TaskRunner {
public:
    // work runs on a pool thread; deliver (or fail, with the exception work
    // raised) runs later on the submitting thread, in submission order.
    struct Job {
        std::function<void()> work;
        std::function<void()> deliver;
        std::function<void(std::exception_ptr)> fail;
    };

    // workers below 1 count as 1; the default is the throttle's g_maxWorkers.
    explicit TaskRunner(int workers = -1);
    // Cancels what is still queued and joins every thread.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Queues a job. While the pool is full it delivers finished results on
    // this thread. False after cancel().
    bool submit(Job job);

    // Typed form: the task's result, or onError's for a task that threw,
    // goes to deliver.
    template <class Result>
    bool submit(std::function<Result()> task, std::function<void(Result&&)> deliver,
                std::function<Result(std::exception_ptr)> onError)
    {
        auto slot = std::make_shared<std::optional<Result>>();
        return submit(Job{
            [slot, task = std::move(task)] { slot->emplace(task()); }, [slot, deliver] { deliver(std::move(**slot)); },
            [deliver, onError = std::move(onError)](std::exception_ptr error) { deliver(onError(std::move(error))); }});
    }

    // Delivers results in order until done() holds, waiting for them as
    // needed. False when it cannot hold: nothing more is outstanding, or the
    // runner was cancelled. done() is asked on this thread only.
    bool deliverUntil(const std::function<bool()>& done);

    // Delivers every outstanding result in order; the threads stay for the
    // next jobs, so one pool serves a scan's steps without starting threads
    // anew for each.
    void drain();
    // Delivers every outstanding result in order, then joins the threads.
    void finish();
    // Drops the queued jobs and the undelivered results, waits for the running
    // ones and joins the threads. Nothing is delivered afterwards.
    void cancel();

    int workerCount() const { return static_cast<int>(m_threads.size()); }

private:
    struct Done {
        std::function<void()> deliver;
        std::function<void(std::exception_ptr)> fail;
        std::exception_ptr error;
    };
    struct Queued {
        std::uint64_t sequence = 0;
        Job job;
    };

    void runWorker();
    // Takes the results that are next in order; delivers them unlocked.
    bool deliverReady(std::unique_lock<std::mutex>& lock);
    void join();

    std::mutex m_mutex;
    std::condition_variable m_jobQueued;   // for the threads: a job, or the pool closing
    std::condition_variable m_resultReady; // for the submitter: a job finished
    std::deque<Queued> m_queue;
    std::map<std::uint64_t, Done> m_done; // the reorder buffer, by sequence
    std::uint64_t m_nextSequence = 0;     // of the next submitted job
    std::uint64_t m_nextDelivery = 0;     // of the next result to deliver
    std::size_t m_capacity = 0;           // jobs submitted and not yet delivered, at most
    bool m_closed = false;                // no more jobs: threads end when the queue is empty
    bool m_cancelled = false;
    std::vector<std::thread> m_threads;
};

// Pool threads alive in this process; 0 once every runner has joined.
int gf_liveTaskThreads();
