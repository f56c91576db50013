/*
 * Hands jobs from any thread to a single worker, which runs them one at a time in the order of
 * submission. The mutex guards the queue and the stop flag, and the condition variable wakes the
 * worker for either.
 */
#include "slow_requests.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "comm/message_deal.h"
#include "comm/protocol_phy.h"
#include "platform/lock_rank.h"
#include "platform/pf.h"

namespace slow_requests {

namespace {

class Lane {
public:
    ~Lane() {
        {
            // Set under the mutex so that the worker cannot miss it between testing its condition
            // and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void submit(std::shared_ptr<Job> job) {
        {
            // (a leaf: nothing is taken while it is held, and it is taken
            // with no other lock held)
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            // Tested and started under the mutex, so two first submitters cannot both create the
            // thread.
            if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
        }
        changed_.notify_one();
    }

private:
    void serve() {
        pf::nameThread("slow requests");
        message_deal deal;
        protocol_phy phy;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                // Idle until a request comes.
                changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                // Stop is tested before the queue, so jobs still waiting at shutdown are dropped
                // unrun.
                if (stop_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs with the mutex released, so submitters need not wait for a long job.
            job->run(deal, phy);
        }
    }

    lock_rank::Mutex mutex_{"the slow-request lane", lock_rank::Rank::Leaf};
    std::condition_variable_any changed_;
    std::deque<std::shared_ptr<Job>> queue_;   // under mutex_
    bool stop_ = false;                        // under mutex_
    std::thread thread_;                       // started under mutex_
};

Lane& lane() {
    static Lane l;
    return l;
}

}  // namespace

void submit(std::shared_ptr<Job> job) { lane().submit(std::move(job)); }

}  // namespace slow_requests
