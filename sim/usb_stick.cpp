#include "usb_stick.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// Copies the folders and regular files under `from` into `to`, as a FAT
// stick holds them; anything else (a symbolic link, a FIFO, a socket, a
// device, an entry that cannot be read) is left out and named in `skipped`,
// relative to the stick's top.
void copyStickTree(const fs::path& from, const fs::path& to, const fs::path& relative,
                   std::vector<std::string>* skipped) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::directory_iterator it(from, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path name = it->path().filename();
        std::error_code entry;
        const fs::file_status st = it->symlink_status(entry);
        if (!entry && fs::is_directory(st)) {
            copyStickTree(it->path(), to / name, relative / name, skipped);
            continue;
        }
        if (!entry && fs::is_regular_file(st) &&
            fs::copy_file(it->path(), to / name, fs::copy_options::overwrite_existing, entry))
            continue;
        skipped->push_back((relative / name).string());
    }
    if (ec) skipped->push_back(relative.empty() ? std::string(".") : relative.string());
}

void reportSkipped(const std::vector<std::string>& skipped) {
    constexpr size_t kNamed = 5;
    if (skipped.empty()) return;
    std::string names;
    for (size_t i = 0; i < skipped.size() && i < kNamed; ++i) names += (i ? ", " : "") + skipped[i];
    if (skipped.size() > kNamed) names += ", ...";
    std::fprintf(stderr, "USB stick: %zu entries left out (a stick holds only folders and regular files): %s\n",
                 skipped.size(), names.c_str());
}

void emptyMount() {
    std::error_code ec;
    const fs::path mount = pf::path(kMount);
    for (const auto& e : fs::directory_iterator(mount, ec)) fs::remove_all(e.path(), ec);
}
}  // namespace

std::vector<std::string> plugUsbStick(const std::string& hostFolder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::error_code ec;
    emptyMount();
    std::vector<std::string> skipped;
    copyStickTree(hostFolder, pf::path(kMount), fs::path(), &skipped);
    reportSkipped(skipped);
    fs::create_directories(pf::path(kStorage), ec);
    g_plugged = true;
    pf::uevent::inject(uevent("add", USB_DISK_PATH, "disk", "sda"));
    pf::uevent::inject(uevent("add", USB_PARTITION_PATH, "partition", "sda1"));
    return skipped;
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

namespace {
// Brings the stick in line with the folder: plugged while it is there.
void followFolder(const std::string& folder) {
    std::error_code ec;
    const bool there = fs::is_directory(folder, ec);
    if (there && !usbStickPlugged()) plugUsbStick(folder);
    else if (!there && usbStickPlugged()) pullUsbStick();
}

constexpr uint32_t kParentEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;
}  // namespace

struct UsbStickWatcher::State {
    int notify = -1;   // inotify: <root>/sim and the stick folder
    int stop = -1;     // eventfd: the object goes
    std::thread thread;

    // Waits until one of the descriptors is readable (or `ms` passed, -1: no
    // limit) and empties the inotify queue: true when there were changes.
    bool changes(int ms) {
        pollfd p[2] = {{notify, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(p, 2, ms) <= 0 || (p[1].revents & POLLIN)) return false;
        char buf[4096];
        while (::read(notify, buf, sizeof buf) > 0) {
        }
        return true;
    }
    // True once the object goes; waits up to `ms` for it.
    bool stopped(int ms = 0) const {
        pollfd p = {stop, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // The folder as it is now: watched (it comes and goes), and the stick
    // brought in line with it.
    void follow(const std::string& folder) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) ::inotify_add_watch(notify, folder.c_str(), kFolderEvents);
        followFolder(folder);
    }

    void run(const std::string& folder) {
        pf::nameThread("sim usb stick");
        while (changes(-1)) {
            while (changes(SETTLE_MS)) {
            }
            if (stopped()) return;
            follow(folder);
        }
    }
};

UsbStickWatcher::UsbStickWatcher() : state_(std::make_unique<State>()) {
    const std::string folder = pf::path(kPlugFolder);
    const std::string parent = fs::path(folder).parent_path().string();
    std::error_code ec;
    fs::create_directories(parent, ec);
    State& s = *state_;
    s.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.stop < 0) {
        std::fprintf(stderr, "USB stick folder not watched: %s\n", std::strerror(errno));
        return;
    }
    s.notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.notify >= 0 && ::inotify_add_watch(s.notify, parent.c_str(), kParentEvents) >= 0) {
        // A stick already there is plugged at once; later changes settle first.
        s.follow(folder);
        s.thread = std::thread([&s, folder] { s.run(folder); });
        return;
    }
    // Without inotify: look every half second.
    s.thread = std::thread([&s, folder] {
        pf::nameThread("sim usb stick");
        do followFolder(folder);
        while (!s.stopped(int(kWatchPeriod.count())));
    });
}

UsbStickWatcher::~UsbStickWatcher() {
    State& s = *state_;
    if (s.stop >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(s.stop, &one, sizeof one);
    }
    if (s.thread.joinable()) s.thread.join();
    if (s.notify >= 0) ::close(s.notify);
    if (s.stop >= 0) ::close(s.stop);
}

void watchUsbStickFolder() {
    // Lasts as long as the program.
    static UsbStickWatcher* watcher = new UsbStickWatcher();
    (void)watcher;
}

}  // namespace sim
