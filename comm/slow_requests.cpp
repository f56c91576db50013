#include "slow_requests.h"

#include <array>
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

// Each lane's thread (at most 15 characters).
const char* const kThreadNames[LANE_COUNT] = {"lane none",  "lane flash A", "lane flash B", "lane scaler",
                                              "lane shell", "lane panel",   "lane files"};

class LaneThread {
public:
    explicit LaneThread(Lane lane) : lane_(lane) {}
    ~LaneThread() {
        {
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
            if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
        }
        changed_.notify_one();
    }

private:
    void serve() {
        pf::nameThread(kThreadNames[size_t(lane_)]);
        message_deal deal;
        // A long erase takes one block a turn here.
        deal.serve_in_turns = true;
        protocol_phy phy;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Idle until a request comes.
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const Job::Turn turn = job->run(deal, phy);
            lock.lock();
            // Its next turn comes after the jobs that came meanwhile.
            if (turn == Job::Turn::Again) queue_.push_back(std::move(job));
        }
    }

    const Lane lane_;
    // Never held across a job.
    lock_rank::Mutex mutex_{"a slow-request lane's queue", lock_rank::Rank::Leaf};
    std::condition_variable_any changed_;
    std::deque<std::shared_ptr<Job>> queue_;   // under mutex_
    bool stop_ = false;                        // under mutex_
    std::thread thread_;                       // started under mutex_
};

LaneThread& laneThread(Lane lane) {
    static std::array<LaneThread, LANE_COUNT> lanes = {
        LaneThread(Lane::None),   LaneThread(Lane::FlashA), LaneThread(Lane::FlashB), LaneThread(Lane::ScalerFlash),
        LaneThread(Lane::Shell),  LaneThread(Lane::Panel),  LaneThread(Lane::Files),
    };
    return lanes[size_t(lane)];
}

}  // namespace

void submit(Lane lane, std::shared_ptr<Job> job) { laneThread(lane).submit(std::move(job)); }

}  // namespace slow_requests
