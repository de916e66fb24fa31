#pragma once
// Shared data and its mutex in one object, so that the data cannot be
// reached without its lock:
//
//   Guarded<Commands> g_commands;
//   g_commands.lock()->removals.push_back(id); // unlocked at ';'
//
// Never call out (log, post, another lock's owner) through a Locked.
#include <mutex>
#include <optional>
#include <utility>

template <class T>
class Guarded {
public:
    // The data, locked as long as this object lives.
    class Locked {
    public:
        T* operator->() const { return m_data; }
        T& operator*() const { return *m_data; }

    private:
        friend class Guarded;
        Locked(std::unique_lock<std::mutex> lock, T& data) : m_lock(std::move(lock)), m_data(&data) {}

        std::unique_lock<std::mutex> m_lock;
        T* m_data;
    };

    Locked lock() { return Locked(std::unique_lock(m_mutex), m_data); }
    // Empty while another thread holds the lock.
    std::optional<Locked> tryLock()
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        return Locked(std::move(lock), m_data);
    }

private:
    std::mutex m_mutex;
    T m_data{};
};
