// Board build of the seam: the plain C library calls.
#include "pf.h"
#include "line_wait.h"
#include "lock_rank.h"
#include "wakeup.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <sys/stat.h>
#include <system_error>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace pf {

// Paths on the board are already the real ones, so path() returns its argument, root() is empty
// and setRoot() ignores what it is given. The file calls below therefore use their paths as they
// come, without calling path().
std::string path(const std::string& devicePath) { return devicePath; }
std::string root() { return std::string(); }
void setRoot(const std::string&) {}

int open(const char* p, int flags, mode_t mode) { return ::open(p, flags, mode); }
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t pread(int fd, void* buf, size_t n, off_t off) { return ::pread(fd, buf, n, off); }
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) { return ::pwrite(fd, buf, n, off); }
off_t lseek(int fd, off_t off, int whence) { return ::lseek(fd, off, whence); }
int ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
    return ::mmap(addr, len, prot, flags, fd, off);
}
int munmap(void* addr, size_t len) { return ::munmap(addr, len); }
FILE* fopen(const char* p, const char* mode) { return ::fopen(p, mode); }
int fsync(int fd) {
    // lock_rank is told before the call that this thread may block; the shell commands, sleeps and
    // waits below do the same.
    lock_rank::blocking("a file's sync");
    return ::fsync(fd);
}
int rename(const char* from, const char* to) { return ::rename(from, to); }
int unlink(const char* p) { return ::unlink(p); }
int mkdir(const char* p, mode_t mode) { return ::mkdir(p, mode); }

// Returns false only when the folder can't be opened. Names are added behind what the vector
// already holds, in the order readdir gives, which is not sorted. With a null vector the call only
// tests that the folder opens.
bool listDir(const char* p, std::vector<std::string>* names) {
    DIR* d = ::opendir(p);
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && names) names->push_back(n);
    }
    ::closedir(d);
    return true;
}

// Turns the error_code into the -1 and errno form of the C calls around it. A path that does not
// exist is no error: there is nothing to remove and the result is 0.
int removeAll(const char* p) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec) {
        errno = ec.value();
        return -1;
    }
    return 0;
}

int system(const char* command) {
    lock_rank::blocking("a shell command");
    return ::system(command);
}
FILE* popen(const char* command, const char* mode) {
    lock_rank::blocking("a shell command");
    return ::popen(command, mode);
}
int pclose(FILE* f) { return ::pclose(f); }

void usleep(unsigned int us) {
    lock_rank::blocking("a sleep");
    ::usleep(us);
}

uint64_t monotonicUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A line's edges from the kernel's GPIO interface: a thread that sleeps in
// poll() on the line's event descriptor and tells the LineWait of each edge.
namespace {
// Owns the event descriptor it is given and an eventfd used only to end the thread. The LineWait
// is borrowed and must outlive this object.
class EdgeWatch {
public:
    // Without the eventfd the thread could not be told to stop, so none is started and running()
    // returns false.
    EdgeWatch(LineWait* w, int eventFd) : w_(w), event_(eventFd), stop_(::eventfd(0, EFD_CLOEXEC)) {
        if (stop_ >= 0) thread_ = std::thread([this] { run(); });
    }
    // The write makes stop_ readable, which ends the endless poll() in run(). The descriptors are
    // closed only after the join: closed earlier, their numbers could be reused while the thread
    // still polls them.
    ~EdgeWatch() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        ::close(event_);
    }
    // Tells whether the thread was started. It stays true after run() has returned, until the
    // join, so the destructor also collects a thread that ended by itself.
    bool running() const { return thread_.joinable(); }

private:
    void run() {
        nameThread("line edges");
        for (;;) {
            pollfd p[2] = {{event_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                // A signal that interrupts poll() is no reason to stop watching.
                if (errno == EINTR) continue;
                return;
            }
            // The stop is looked at before the edge, so a line that keeps changing can't hold up
            // the destructor.
            if (p[1].revents) return;
            // These states don't go away by reading, so polling on would spin without a pause.
            if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            gpioevent_data e;
            // One event is read per round. If more are queued, the next poll() returns at once, so
            // each whole event read gives one lineChanged().
            if (::read(event_, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) w_->lineChanged();
        }
    }
    LineWait* const w_;
    const int event_;
    const int stop_;
    std::thread thread_;
};

// Guards g_edges alone. No EdgeWatch is joined by unregisterLineWait while it is held.
std::mutex g_edgeMutex;
std::map<LineWait*, std::unique_ptr<EdgeWatch>> g_edges;

// The event descriptor of both edges of the GPIO line named `name` on any
// GPIO chip of the board, or -1 when the board has no such line.
int openLineEvents(const char* name) {
    // Chips are tried from number 0 upwards, and the first that can't be opened ends the search.
    for (int chip = 0;; ++chip) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/gpiochip%d", chip);
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;   // no more chips
        gpiochip_info info{};
        if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0) {
            for (unsigned line = 0; line < info.lines; ++line) {
                gpioline_info l{};
                l.line_offset = line;
                // A line whose query fails is passed over like one with another name.
                if (::ioctl(fd, GPIO_GET_LINEINFO_IOCTL, &l) != 0 || std::strncmp(l.name, name, sizeof l.name) != 0)
                    continue;
                gpioevent_request req{};
                req.lineoffset = line;
                req.handleflags = GPIOHANDLE_REQUEST_INPUT;
                req.eventflags = GPIOEVENT_REQUEST_BOTH_EDGES;
                // The copy leaves out the last byte, which req{} has set to zero, so the label
                // stays terminated.
                std::strncpy(req.consumer_label, "line wait", sizeof req.consumer_label - 1);
                // On success the kernel puts a new descriptor in req.fd. It stays valid after the
                // chip's own descriptor is closed.
                const int r = ::ioctl(fd, GPIO_GET_LINEEVENT_IOCTL, &req);
                ::close(fd);
                // The first line of that name decides: if the request for it fails, no other chip
                // is tried.
                return r == 0 ? req.fd : -1;
            }
        }
        ::close(fd);
    }
}
}  // namespace

// The pad raises no interrupt of its own: the line's edges come from its
// GPIO line when the board names it; else a LineWait looks at its line.
bool registerLineWait(LineWait* w) {
    if (!w->name()) return false;
    const int fd = openLineEvents(w->name());
    if (fd < 0) return false;
    // From here the watch owns fd, so the early return below closes it through the destructor.
    // Edges may reach w before it is in the map.
    auto watch = std::make_unique<EdgeWatch>(w, fd);
    if (!watch->running()) return false;
    std::lock_guard<std::mutex> lock(g_edgeMutex);
    g_edges[w] = std::move(watch);
    return true;
}

void unregisterLineWait(LineWait* w) {
    std::unique_ptr<EdgeWatch> watch;
    {
        std::lock_guard<std::mutex> lock(g_edgeMutex);
        const auto it = g_edges.find(w);
        if (it == g_edges.end()) return;
        // The watch is only moved out under the lock and is destroyed at the end of the function,
        // after the lock is released. Its destructor waits for a thread that may be inside
        // w->lineChanged(); once this returns, that thread is gone.
        watch = std::move(it->second);
        g_edges.erase(it);
    }
}

// The possible block is announced before m_ is taken; take() then gets the held lock and the time
// limit.
bool Wakeup::wait(unsigned int us) {
    lock_rank::blocking("a sleep until woken");
    std::unique_lock<std::mutex> lock(m_);
    return take(lock, us);
}
int64_t wallTime() { return static_cast<int64_t>(::time(nullptr)); }

in_addr_t destination(in_addr_t addr) { return addr; }
in_addr_t bindAddress(in_addr_t addr) { return addr; }
uint16_t port(uint16_t devicePort) { return devicePort; }
int socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int bind(int fd, const struct sockaddr* addr, socklen_t len) { return ::bind(fd, addr, len); }

Reg16& Reg16::operator=(uint16_t v) {
    // Writes the 16 bits in one store, with no ordering against other memory. A register without
    // an address drops the write.
    if (p_) __atomic_store_n(p_, v, __ATOMIC_RELAXED);
    return *this;
}

}  // namespace pf
