// The slow-request lanes: the PC requests that wait for slow work are served
// apart from the transports' threads, so that no transport's thread waits
// for them and every other peer of a transport is served meanwhile. Each
// kind of slow work has a lane of its own, by what it waits for (Lane
// below; message_deal::slow_lane picks it from the group table): a lane
// serves its requests one after another in the order they came, on a
// thread of its own, and never waits for another lane. So a commit or a
// clock set does not wait behind a long erase of a flash, and a save does
// not wait for the shell. A job's answer goes back to the transport that
// took its request (link_core.h), which sends it.
//
// A job may take its work in turns (Turn::Again): it goes behind the jobs
// that came to its lane meanwhile, so that a long erase lets the other
// requests for the same flash in between its blocks.
//
// Each lane's queue holds at most one job per asker waiting for its answer:
// a transport takes at most SLOW_LIMIT (16) of those at a time
// (link_core.h), and there are four transports (UDP, TCP, the PC's and the
// 4G module's serial ports, each serial port one asker), so a lane holds 34
// jobs at most. It is bounded by the transports and never refuses a job.
//
// A lane's thread starts with its first job and sleeps on its queue while
// the queue is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class message_deal;
class protocol_phy;

namespace slow_requests {

// What a request waits for, and so the lane that serves it.
enum class Lane : uint8_t {
    None,          // nothing slow: served on the transport's thread
    FlashA,        // flash A, the FPGA side's serial flash: erases, programs, reads, its records
    FlashB,        // flash B
    ScalerFlash,   // the scaler chip's serial flash (the flash commands' target 4, a font reload)
    Shell,         // shell commands: the clock, the address and barcode sets, an install, a reboot
    Panel,         // the panel's thread: a screen capture, a commit that waits for a user mode's store
    Files,         // file storage: the parameter file's writes and syncs, received files, MTD images
};
constexpr size_t LANE_COUNT = 7;

class Job {
public:
    enum class Turn { Done, Again };
    virtual ~Job() = default;
    // On its lane's thread, with the lane's own dispatcher and codec. Again:
    // the job has more to do; it is run again after the jobs that came to
    // the lane meanwhile.
    virtual Turn run(message_deal& deal, protocol_phy& phy) = 0;
};

// Queues a job on a lane (any thread; not Lane::None); the lane's thread
// starts with its first job.
void submit(Lane lane, std::shared_ptr<Job> job);

}  // namespace slow_requests
