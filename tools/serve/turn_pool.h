// Turns for the dashboard's readers on as few threads as keep them on time. Each
// client (a reader) says when it next wants a turn; at that time, or at once when
// woken, its turn waits for a free worker. A further worker starts when a turn has
// waited `patience` with none free, up to one per client: controllers that answer
// quickly share a thread (one wake-up of the machine serves all of them), while a
// slow or hung one holds only the worker it is on, and delays the others by
// `patience` at most. A client never has two turns at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace rz740ctl::serve {

class TurnPool {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // Runs on a worker; returns the steady time (seconds) of the next turn it wants.
        virtual double Turn() = 0;
    };

    explicit TurnPool(double patience);
    ~TurnPool(); // Stop
    TurnPool(const TurnPool&) = delete;
    TurnPool& operator=(const TurnPool&) = delete;

    // Its first turn at `due`. The client must outlive the pool's Stop.
    void Add(Client* client, double due);
    // A turn as soon as a worker is free (it has new work).
    void Wake(Client* client);
    // Ends every thread, after the turns under way.
    void Stop();
    // Workers started so far (for tests).
    std::size_t Workers() const;

private:
    struct Entry {
        Client* client;
        double due;
        bool busy = false, woken = false;
    };
    struct Waiting {
        Entry* entry;
        double since;
    };
    void Schedule();
    void Work();

    const double patience_;
    mutable std::mutex mutex_;
    std::condition_variable scheduled_, work_;
    std::deque<Entry> entries_; // stable addresses
    std::deque<Waiting> queue_;
    double planned_ = 0; // when the scheduler means to look again
    std::size_t idle_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::thread scheduler_;
};

} // namespace rz740ctl::serve
