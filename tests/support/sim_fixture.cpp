/*
 * Gives each test its own device root under /tmp and resets the platform layer's state around it,
 * with file access by device path and a polling wait beside it. SetUp points pf at the new folder,
 * and writeFile, readFile and exists map their paths through host(), so they belong after it.
 * TearDown detaches before it deletes the folder.
 */
#include "sim_fixture.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/global.h"
#include "ledout/fpga_manage.h"

namespace fs = std::filesystem;

void SimTest::SetUp() {
    char tmpl[] = "/tmp/vp-test-XXXXXX";
    char* dir = ::mkdtemp(tmpl);
    // On failure this returns with root_ still empty, which keeps TearDown from deleting anything.
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    pf::setRoot(root_);
    pf::clock::setVirtual(true);
    pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
    // The device's clock starts at the host's time again.
    pf::clock::setWallTime(pf::wallTime() - pf::clock::wallOffset());
    pf::trace::clear();
    pf::trace::capture(true);
    pf::shell::clearHistory();
    pf::shell::setResponder(nullptr);
    pf::shell::setStatus(nullptr);
    sim::Board::install();
    fpga_manage::thread_autostart = false;   // tests drive the FPGA manager's passes
}

void SimTest::TearDown() {
    pf::trace::capture(false);
    pf::trace::clear();
    pf::detachAll();
    std::error_code ec;
    if (!root_.empty() && !std::getenv("VP_KEEP_ROOT")) fs::remove_all(root_, ec);
}

void SimTest::writeFile(const std::string& devicePath, const std::string& content) const {
    fs::path p = host(devicePath);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string SimTest::readFile(const std::string& devicePath) const {
    // A file that cannot be opened reads as an empty string; exists() tells the two apart.
    std::ifstream in(host(devicePath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool SimTest::exists(const std::string& devicePath) const {
    return fs::exists(host(devicePath));
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit, WaitEvents events) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The predicate is tried before the deadline, so a limit of 0 still gives it one look.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (events == WaitEvents::Run) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
