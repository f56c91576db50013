// Test fixture: a fresh device root in a temporary folder, a freshly
// installed simulated board, virtual time (sleeps return at once and move
// G_timeTicks on), and the trace captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pf.h"
#include "sim/board.h"

// Waits in real time for what the program's own threads do: true as soon as
// `pred` holds, false once `limit` has passed. It looks every millisecond;
// with `events` the GUI thread's queued events run in between (for threads
// that hand work to it).
enum class WaitEvents { Run, Skip };
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60),
               WaitEvents events = WaitEvents::Run);

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a device path under this test's root.
    std::string host(const std::string& devicePath) const { return pf::path(devicePath); }
    // Writes / reads a whole file at a device path.
    void writeFile(const std::string& devicePath, const std::string& content) const;
    std::string readFile(const std::string& devicePath) const;
    bool exists(const std::string& devicePath) const;

    sim::Board& board() { return *sim::Board::current(); }
    std::vector<std::string> trace() const { return pf::trace::captured(); }

    std::string root_;
};
