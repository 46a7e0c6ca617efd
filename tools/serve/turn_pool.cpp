#include "serve/turn_pool.h"

#include <algorithm>
#include <chrono>

namespace rz740ctl::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kNever = 1e300;

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

Clock::time_point At(double seconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

TurnPool::TurnPool(double patience) : patience_(patience) {
    scheduler_ = std::thread([this] { Schedule(); });
}

TurnPool::~TurnPool() { Stop(); }

void TurnPool::Add(Client* client, double due) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(Entry{client, due});
    }
    scheduled_.notify_one();
}

void TurnPool::Wake(Client* client) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& e : entries_)
            if (e.client == client) e.woken = true;
    }
    scheduled_.notify_one();
}

void TurnPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    scheduled_.notify_all();
    work_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
    for (std::thread& w : workers_)
        if (w.joinable()) w.join(); // after the turn it is on
}

std::size_t TurnPool::Workers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}

void TurnPool::Schedule() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        double now = Now();
        for (Entry& e : entries_) {
            if (e.busy || !(e.woken || e.due <= now)) continue;
            e.busy = true;
            e.woken = false;
            queue_.push_back(Waiting{&e, now});
            work_.notify_one();
        }
        // A worker more when a turn has waited its patience with every worker busy (the first at once).
        bool waitedTooLong = !queue_.empty() && idle_ == 0 && now - queue_.front().since >= patience_;
        if ((workers_.empty() && !queue_.empty()) || (waitedTooLong && workers_.size() < entries_.size())) {
            ++idle_; // counted free from its start, so that no second one starts for the same wait
            workers_.emplace_back([this] { Work(); });
        }
        double next = kNever;
        for (const Entry& e : entries_)
            if (!e.busy) next = std::min(next, e.due);
        if (!queue_.empty() && idle_ == 0) next = std::min(next, queue_.front().since + patience_);
        planned_ = next;
        if (next >= kNever)
            scheduled_.wait(lock);
        else
            scheduled_.wait_until(lock, At(next));
    }
}

void TurnPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Waiting turn = queue_.front();
        queue_.pop_front();
        --idle_;
        // Every worker busy and turns still waiting: the scheduler is to look again after the patience.
        if (idle_ == 0 && !queue_.empty()) scheduled_.notify_one();
        lock.unlock();
        double due = Now() + 1;
        try {
            due = turn.entry->client->Turn();
        } catch (...) {
            // A client's failure is its own; it gets another turn a second later.
        }
        lock.lock();
        ++idle_;
        turn.entry->busy = false;
        turn.entry->due = due;
        // The scheduler sleeps until `planned_`: it needs waking only for something earlier.
        if (turn.entry->woken || due < planned_) scheduled_.notify_one();
    }
}

} // namespace rz740ctl::serve
