#include "usb_stick.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/host.h"
#include "platform/pf.h"

namespace fs = std::filesystem;

namespace sim {

const char* const USB_DISK_PATH =
    "/devices/platform/soc/1f2a0000.usb/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda";
const char* const USB_PARTITION_PATH =
    "/devices/platform/soc/1f2a0000.usb/usb1/1-1/1-1:1.0/host0/target0:0:0/0:0:0:0/block/sda/sda1";

namespace {
constexpr const char* kMount = "/mnt/usb1";
constexpr const char* kStorage = "/proc/scsi/usb-storage";
constexpr const char* kPlugFolder = "/sim/usb_stick";
constexpr auto kWatchPeriod = std::chrono::milliseconds(500);

std::mutex g_mutex;
bool g_plugged = false;

// A uevent as the kernel sends it: the first line, then KEY=value lines,
// each ended by a NUL.
std::string uevent(const std::string& action, const std::string& path, const char* devtype, const char* name) {
    std::string m = action + "@" + path;
    m.push_back('\0');
    for (const std::string& kv : {"ACTION=" + action, "DEVPATH=" + path, std::string("SUBSYSTEM=block"),
                                  std::string("DEVNAME=") + name, std::string("DEVTYPE=") + devtype}) {
        m += kv;
        m.push_back('\0');
    }
    return m;
}

void emptyMount() {
    std::error_code ec;
    const fs::path mount = pf::path(kMount);
    for (const auto& e : fs::directory_iterator(mount, ec)) fs::remove_all(e.path(), ec);
}
}  // namespace

void plugUsbStick(const std::string& hostFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::error_code ec;
    emptyMount();
    fs::create_directories(pf::path(kMount), ec);
    fs::copy(hostFolder, pf::path(kMount), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::create_directories(pf::path(kStorage), ec);
    g_plugged = true;
    pf::uevent::inject(uevent("add", USB_DISK_PATH, "disk", "sda"));
    pf::uevent::inject(uevent("add", USB_PARTITION_PATH, "partition", "sda1"));
}

void pullUsbStick() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::error_code ec;
    emptyMount();
    pf::uevent::inject(uevent("remove", USB_PARTITION_PATH, "partition", "sda1"));
    pf::uevent::inject(uevent("remove", USB_DISK_PATH, "disk", "sda"));
    fs::remove_all(pf::path(kStorage), ec);
    g_plugged = false;
}

bool usbStickPlugged() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_plugged;
}

void watchUsbStickFolder() {
    std::thread([] {
        for (;;) {
            std::error_code ec;
            const std::string folder = pf::path(kPlugFolder);
            const bool there = fs::is_directory(folder, ec);
            if (there && !usbStickPlugged()) plugUsbStick(folder);
            else if (!there && usbStickPlugged()) pullUsbStick();
            std::this_thread::sleep_for(kWatchPeriod);
        }
    }).detach();
}

}  // namespace sim
