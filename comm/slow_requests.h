// The slow-request thread: serves the PC requests that wait for slow work (a
// flash's erase or busy wait, a shell command, a file's sync, the panel's
// thread; message_deal::waits_for_slow_work), one after another in the
// order they came, so that no transport's thread waits for them and every
// other peer of a transport is served meanwhile. A job's answer goes back to
// the transport that took its request (link_core.h), which sends it.
//
// The queue holds at most one job per asker waiting for its answer, and a
// transport takes at most SLOW_LIMIT of those at a time (link_core.h): it is
// bounded by the transports and never refuses a job.
#pragma once

#include <memory>

class message_deal;
class protocol_phy;

namespace slow_requests {

class Job {
public:
    virtual ~Job() = default;
    // On the slow-request thread, with its own dispatcher and codec.
    virtual void run(message_deal& deal, protocol_phy& phy) = 0;
};

// Queues a job (any thread); the thread starts with the first job.
void submit(std::shared_ptr<Job> job);

}  // namespace slow_requests
