// Host build of the seam: device paths go to the simulated board, absolute
// paths live under the device root, shell commands are performed there or
// only recorded, and nothing leaves loopback.
#include "host.h"
#include "pf.h"
#include "line_wait.h"
#include "lock_rank.h"
#include "wakeup.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pf {

// ---------------------------------------------------------------------------
// Device root

namespace {

// Guards g_root. An empty g_root means no root has been chosen yet, and root() then picks the
// default.
std::mutex g_rootMutex;
std::string g_root;

// VP_ROOT wins when it is set and not empty; otherwise the root is run/device below the current
// folder.
std::string defaultRoot() {
    if (const char* env = std::getenv("VP_ROOT"); env && *env) return env;
    return (fs::current_path() / "run" / "device").string();
}

}  // namespace

// The first call without an earlier setRoot() settles the root, so a later change of VP_ROOT or of
// the current folder has no effect on it. Failure to create the folder is not reported here; it
// shows when a file is used.
std::string root() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (g_root.empty()) {
        g_root = defaultRoot();
        std::error_code ec;
        fs::create_directories(g_root, ec);
    }
    return g_root;
}

void setRoot(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path p = fs::absolute(dir, ec);
    std::lock_guard<std::mutex> lock(g_rootMutex);
    // The root is kept absolute and without a slash at its end, because path() appends a text that
    // starts with one. "/tmp/dev/" is kept as "/tmp/dev", so "/etc/x" becomes "/tmp/dev/etc/x". A
    // root of "/" alone keeps its slash.
    g_root = p.lexically_normal().string();
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

// Empty and relative paths are returned unchanged and so stay relative to the process's folder.
// "/a/../../b" normalises to "/b" and gets the root in front.
std::string path(const std::string& devicePath) {
    if (devicePath.empty() || devicePath[0] != '/') return devicePath;
    // An absolute path normalises to one that cannot climb above "/".
    std::string norm = fs::path(devicePath).lexically_normal().string();
    return root() + norm;
}

// ---------------------------------------------------------------------------
// Devices and descriptors

int Device::ioctl(unsigned long, void*) { errno = ENOTTY; return -1; }
ssize_t Device::pread(void*, size_t, off_t) { errno = EINVAL; return -1; }
ssize_t Device::pwrite(const void*, size_t, off_t) { errno = EINVAL; return -1; }
void* Device::mmap(size_t, off_t) { errno = ENODEV; return nullptr; }

namespace {

// Sim is served by a Device model, Pty is the master side of a pseudo-terminal, and Netlink is one
// end of a socket pair. Descriptors of plain files have no Entry at all.
enum class Kind { Sim, Pty, Netlink };

// What the seam knows of one descriptor it handed out. lookup() gives callers a copy, so a changed
// position must be written to g_fds and not to the copy.
struct Entry {
    Kind kind = Kind::Sim;
    std::shared_ptr<Device> dev;
    std::string devPath;
    // The position is kept here because the descriptor itself is only an open /dev/null.
    off_t pos = 0;
    int peer = -1;        // pty: the held terminal side; netlink: the sending side
    int modem = 0;
};

// Guards the tables of devices, descriptors, mappings and modem lines. The models' own I/O, open
// and close calls are made with it released, so a slow model does not hold up other descriptors.
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<Device>> g_devices;
std::map<int, Entry> g_fds;
// One entry per mapping a model handed out: two callers mapping the same
// window get the same address, and each unmap must leave the model's memory
// to the model, never hand the heap to the real munmap.
std::multiset<void*> g_deviceMaps;
// Once a port's history holds this many changes, further ones are dropped and the oldest stay.
constexpr size_t kModemHistoryLimit = 4096;
// Kept by device path and not by descriptor, so the line state outlasts a close and is found again
// by the next open.
std::map<std::string, int> g_modemLines;
std::map<std::string, std::vector<serial::LineChange>> g_modemHistory;
// Number of successful writes per port. Each entry of the history stores it, which places a line
// change between two writes.
std::map<std::string, unsigned long> g_ptyWrites;

// Brings different spellings of one path to the same key for g_devices: "/dev/./ttyS1" becomes
// "/dev/ttyS1". Null becomes an empty string and a relative path stays as it is.
std::string normalDevPath(const char* p) {
    if (!p) return std::string();
    if (p[0] != '/') return p;
    return fs::path(p).lexically_normal().string();
}

// These ports get a pseudo-terminal when no model is attached to their path.
bool isSerialPort(const std::string& p) {
    return p == "/dev/ttyS1" || p == "/dev/ttyS2";
}

// The caller gets the master side. The other side is reached through a link under the root, so a
// program on the host can play the device at the far end of the port.
int openPty(const std::string& devPath, int flags) {
    // Of the caller's flags only O_NONBLOCK is carried over; the terminal is opened for reading
    // and writing in any case.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | (flags & O_NONBLOCK));
    if (master < 0) return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        // close() may change errno, so the reason of the failure is saved over it.
        int e = errno;
        ::close(master);
        errno = e;
        return -1;
    }
    const char* slave = ::ptsname(master);
    // Raw line discipline so bytes pass unchanged in both directions.
    int held = ::open(slave, O_RDWR | O_NOCTTY);
    if (held >= 0) {
        struct termios t;
        if (::tcgetattr(held, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(held, TCSANOW, &t);
        }
    }
    // The terminal's name can differ from one open to the next, so a link left by an earlier open
    // is removed before the new one is made.
    std::string link = serial::peerPath(devPath);
    std::error_code ec;
    fs::create_directories(fs::path(link).parent_path(), ec);
    fs::remove(link, ec);
    fs::create_symlink(slave, link, ec);
    Entry e;
    e.kind = Kind::Pty;
    e.devPath = devPath;
    // The terminal side is held open for as long as the master. Without it, reads from the master
    // would fail with EIO whenever no other program has the terminal open.
    e.peer = held;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fds[master] = e;
    return master;
}

}  // namespace

// The path is used as key exactly as given, while open() looks it up in normal form, so it must be
// given in that form. A second attach to the same path replaces the first.
void attach(const std::string& devicePath, std::shared_ptr<Device> dev) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices[devicePath] = std::move(dev);
}

// Only later opens are affected. Descriptors already open hold the model through their Entry, so
// it lives on until they are closed.
void detach(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.erase(devicePath);
}

void detachAll() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.clear();
}

std::shared_ptr<Device> attached(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(devicePath);
    return it == g_devices.end() ? nullptr : it->second;
}

// An attached model comes first, then the serial ports, then the file under the root. A model
// attached to "/dev/ttyS1" therefore takes the place of the pseudo-terminal.
int open(const char* p, int flags, mode_t mode) {
    std::string dp = normalDevPath(p);
    std::shared_ptr<Device> dev = attached(dp);
    if (dev) {
        // onOpen returns 0 to accept, or the errno value that the caller is to see.
        int err = dev->onOpen(flags);
        if (err != 0) {
            errno = err;
            return -1;
        }
        // A real descriptor number keeps ours apart from every other file.
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        Entry e;
        e.dev = dev;
        e.devPath = dp;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fds[fd] = e;
        return fd;
    }
    if (isSerialPort(dp)) return openPty(dp, flags);
    return ::open(path(dp).c_str(), flags, mode);
}

namespace {
// Copies the Entry, and with it a share in the device. The model thus stays alive during a call
// even if another thread closes the descriptor or detaches the path.
bool lookup(int fd, Entry& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_fds.find(fd);
    if (it == g_fds.end()) return false;
    out = it->second;
    return true;
}
}  // namespace

int close(int fd) {
    Entry e;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_fds.find(fd);
        if (it != g_fds.end()) {
            e = it->second;
            known = true;
            // The entry goes before the real close. In the other order the kernel could give the
            // number to a new open in between, and the new entry would be the one erased.
            g_fds.erase(it);
        }
    }
    if (known) {
        // Called without g_mutex, so the model may itself use the seam.
        if (e.dev) e.dev->onClose();
        if (e.peer >= 0) ::close(e.peer);
    }
    return ::close(fd);
}

namespace {
// "<port> r|w <bytes>" for what went through a serial port.
void tracePty(const Entry& e, char dir, const void* buf, ssize_t n) {
    // Failed and empty transfers leave no line, and the hex text is built only when someone takes
    // the trace.
    if (n <= 0 || !trace::active()) return;
    trace::line(e.devPath + " " + dir + " " + trace::hex(static_cast<const uint8_t*>(buf), static_cast<size_t>(n)));
}
}  // namespace

namespace fault {
// Declared ahead because write() below uses both before their definitions.
bool hits(FileOp op, int fd);
void beforeOp(FileOp op, int fd);
}  // namespace fault

// A plain file and a netlink pair are read by the kernel, a serial port too but with a trace line,
// and a model through pread() at the descriptor's own position.
ssize_t read(int fd, void* buf, size_t n) {
    Entry e;
    if (!lookup(fd, e)) return ::read(fd, buf, n);
    if (e.kind == Kind::Pty) {
        ssize_t r = ::read(fd, buf, n);
        tracePty(e, 'r', buf, r);
        return r;
    }
    if (!e.dev) return ::read(fd, buf, n);
    ssize_t r = e.dev->pread(buf, n, e.pos);
    // Only a seekable model moves the position, by the bytes really read: at position 16, a read
    // that returns 8 leaves 24. For the others each read starts at the same position.
    if (r > 0 && e.dev->seekable()) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fds[fd].pos += r;
    }
    return r;
}

// File faults apply only to descriptors without an Entry, so models, serial ports and netlink
// pairs never see them.
ssize_t write(int fd, const void* buf, size_t n) {
    Entry e;
    if (!lookup(fd, e)) {
        // The hook runs before the fault is tested, so a hook may switch on a fault for this very
        // write.
        fault::beforeOp(fault::FileOp::Write, fd);
        if (fault::hits(fault::FileOp::Write, fd)) {
            errno = EIO;
            return -1;
        }
        // The data goes out with its first byte inverted, 0x0f as 0xf0 for example, while the
        // caller sees an ordinary success. The test of n keeps bad[0] from being touched on an
        // empty write.
        if (n && fault::hits(fault::FileOp::Corrupt, fd)) {
            std::vector<uint8_t> bad(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
            bad[0] = static_cast<uint8_t>(~bad[0]);
            return ::write(fd, bad.data(), n);
        }
        return ::write(fd, buf, n);
    }
    if (e.kind == Kind::Pty) {
        ssize_t r = ::write(fd, buf, n);
        // Counts calls and not bytes, and only those that wrote something.
        if (r > 0) {
            std::lock_guard<std::mutex> lock(g_mutex);
            ++g_ptyWrites[e.devPath];
        }
        tracePty(e, 'w', buf, r);
        return r;
    }
    if (!e.dev) return ::write(fd, buf, n);
    ssize_t r = e.dev->pwrite(buf, n, e.pos);
    if (r > 0 && e.dev->seekable()) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fds[fd].pos += r;
    }
    return r;
}

// The offset comes from the caller, so the descriptor's position is neither used nor moved, as
// with the C call.
ssize_t pread(int fd, void* buf, size_t n, off_t off) {
    Entry e;
    if (!lookup(fd, e) || !e.dev) return ::pread(fd, buf, n, off);
    return e.dev->pread(buf, n, off);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    Entry e;
    if (!lookup(fd, e) || !e.dev) return ::pwrite(fd, buf, n, off);
    return e.dev->pwrite(buf, n, off);
}

off_t lseek(int fd, off_t off, int whence) {
    Entry e;
    if (!lookup(fd, e) || !e.dev) return ::lseek(fd, off, whence);
    // A model gives no size here, so a seek from the end is refused.
    if (whence != SEEK_SET && whence != SEEK_CUR) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    off_t& pos = g_fds[fd].pos;
    // With the position at 16, an offset of 4 gives 4 for SEEK_SET and 20 for SEEK_CUR.
    pos = whence == SEEK_SET ? off : pos + off;
    return pos;
}

int ioctl(int fd, unsigned long request, void* arg) {
    Entry e;
    if (!lookup(fd, e)) return ::ioctl(fd, request, arg);
    if (e.dev) return e.dev->ioctl(request, arg);
    if (e.kind == Kind::Pty) {
        // A pseudo-terminal has no modem lines: keep their state here.
        int* bits = static_cast<int*>(arg);
        std::lock_guard<std::mutex> lock(g_mutex);
        int& lines = g_modemLines[e.devPath];
        // Reading the lines returns at once; the three requests that write them go on to the
        // history below. From 0x6, TIOCMBIC with 0x2 leaves 0x4, and TIOCMBIS with 0x1 then gives
        // 0x5. Other requests, such as the terminal settings, go to the real pseudo-terminal.
        switch (request) {
        case TIOCMGET: if (bits) *bits = lines; return 0;
        case TIOCMSET: if (bits) lines = *bits; break;
        case TIOCMBIS: if (bits) lines |= *bits; break;
        case TIOCMBIC: if (bits) lines &= ~*bits; break;
        default: return ::ioctl(fd, request, arg);
        }
        auto& h = g_modemHistory[e.devPath];
        // Each request is noted with the resulting lines, even if they did not change, and the
        // number of writes so far. A line raised after three writes carries the count 3.
        if (h.size() < kModemHistoryLimit) h.push_back({lines, g_ptyWrites[e.devPath]});
        return 0;
    }
    return ::ioctl(fd, request, arg);
}

// For a model only the length and offset count; the wanted address, protection and flags are not
// passed on. A null result becomes MAP_FAILED, which is what callers of mmap test for.
void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
    Entry e;
    if (!lookup(fd, e) || !e.dev) return ::mmap(addr, len, prot, flags, fd, off);
    void* p = e.dev->mmap(len, off);
    if (!p) return MAP_FAILED;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deviceMaps.insert(p);
    return p;
}

int munmap(void* addr, size_t len) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_deviceMaps.find(addr);
        if (it != g_deviceMaps.end()) {
            // Erasing by iterator drops one of several equal entries. Erasing by value would drop
            // them all, and the second caller's unmap would then reach the real munmap.
            g_deviceMaps.erase(it);
            return 0;   // the model keeps its memory
        }
    }
    return ::munmap(addr, len);
}

// The stream belongs to the C library and not to g_fds: no model is opened by this way, and what
// is written through the stream passes neither the hook nor the write faults.
FILE* fopen(const char* p, const char* mode) {
    return ::fopen(path(p ? p : "").c_str(), mode);
}

namespace fault {
namespace {
// The table of flags has as many places as this list and is indexed by the value of the FileOp. A
// new FileOp must be added here too, and the values must run from 0 without a gap.
constexpr FileOp kOps[] = {FileOp::Write, FileOp::Fsync, FileOp::Rename, FileOp::Corrupt};
std::atomic<bool> f_on[std::size(kOps)];
std::atomic<bool>& flag(FileOp op) { return f_on[static_cast<size_t>(op)]; }
std::function<void(FileOp)> f_hook;
// Lets beforeOp() leave quickly without touching f_hook when no hook is set.
std::atomic<bool> f_hooked{false};
}  // namespace
void setFileFault(FileOp op, bool on) { flag(op) = on; }
void setFileHook(std::function<void(FileOp op)> hook) {
    // The flag is off while the function is exchanged, so an operation that starts meanwhile skips
    // the hook. An empty function leaves it off, which removes the hook.
    f_hooked = false;
    f_hook = std::move(hook);
    f_hooked = static_cast<bool>(f_hook);
}
// Runs the hook before an operation on a plain file or folder (fd), or on
// any path (fd < 0).
void beforeOp(FileOp op, int fd) {
    if (!f_hooked) return;
    struct stat st {};
    // With a descriptor, anything that is neither a regular file nor a folder is left out, as is
    // one that can't be examined. A negative fd skips this test, which is how rename() calls it.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))) return;
    f_hook(op);
}
// Switches off the faults only; a hook stays set.
void clearFileFaults() {
    for (FileOp op : kOps) flag(op) = false;
}
// A plain file (not a simulated device, pipe or socket) under a fault.
bool hits(FileOp op, int fd) {
    // The flag is tested first, so that fstat() is called only while a fault is on.
    if (!flag(op)) return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace fault

int fsync(int fd) {
    lock_rank::blocking("a file's sync");
    // Same order as in write(): first the hook, which may switch the fault on, then the fault,
    // then the real call.
    fault::beforeOp(fault::FileOp::Fsync, fd);
    if (fault::hits(fault::FileOp::Fsync, fd)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int rename(const char* from, const char* to) {
    fault::beforeOp(fault::FileOp::Rename, -1);
    // There is no descriptor to examine, so the bare flag decides and the fault meets every
    // rename. Nothing has been moved when it reports EIO.
    if (fault::flag(fault::FileOp::Rename)) {
        errno = EIO;
        return -1;
    }
    return ::rename(path(from ? from : "").c_str(), path(to ? to : "").c_str());
}

int unlink(const char* p) { return ::unlink(path(p ? p : "").c_str()); }

int mkdir(const char* p, mode_t mode) { return ::mkdir(path(p ? p : "").c_str(), mode); }

// The iterator leaves out "." and ".." by itself. As on the board, names are added to the vector
// unsorted, and a null vector only tests the folder.
bool listDir(const char* p, std::vector<std::string>* names) {
    std::error_code ec;
    fs::directory_iterator it(path(p ? p : ""), ec);
    if (ec) return false;
    for (const auto& e : it)
        if (names) names->push_back(e.path().filename().string());
    return true;
}

// Reports as the board's version does: -1 with errno on an error, and 0 for a path that does not
// exist.
int removeAll(const char* p) {
    std::error_code ec;
    fs::remove_all(path(p ? p : ""), ec);
    if (ec) {
        errno = ec.value();
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Trace

namespace trace {
namespace {
// Guards all of the trace state. The functions ending in Locked expect the caller to hold it
// already, as it can't be taken twice.
std::mutex t_mutex;
FILE* t_file = nullptr;
uint64_t t_bytes = 0;
bool t_truncated = false;
// Keeping lines in memory and writing them to the file are independent; either one makes the trace
// active.
bool t_capture = false;
std::vector<std::string> t_lines;
// The newest line and how often it came in a row are held back here until a different line or a
// flush. A count of 0 means nothing is held back.
std::string t_last;
unsigned long t_count = 0;
constexpr uint64_t kTraceLimit = 64ull * 1024 * 1024;

// A line seen three times becomes "text *3"; a single one gets no count.
std::string folded(const std::string& s, unsigned long n) {
    return n > 1 ? s + " *" + std::to_string(n) : s;
}

void emitLocked(const std::string& s) {
    if (t_capture) t_lines.push_back(s);
    if (!t_file || t_truncated) return;
    // The 1 is for the newline. The line that would pass the limit is replaced by the mark, and
    // nothing more is written until openFile() starts a new file. Lines kept in memory are not
    // limited.
    if (t_bytes + s.size() + 1 > kTraceLimit) {
        std::fputs("# truncated\n", t_file);
        std::fflush(t_file);
        t_truncated = true;
        return;
    }
    std::fputs(s.c_str(), t_file);
    std::fputc('\n', t_file);
    t_bytes += s.size() + 1;
}

void flushPendingLocked() {
    if (t_count) emitLocked(folded(t_last, t_count));
    t_count = 0;
    t_last.clear();
}
}  // namespace

// The path is one of the host and is not put under the root. An existing file is emptied, and if
// the new one can't be opened the trace to a file is off.
void openFile(const std::string& hostPath) {
    std::lock_guard<std::mutex> lock(t_mutex);
    std::error_code ec;
    fs::create_directories(fs::path(hostPath).parent_path(), ec);
    if (t_file) std::fclose(t_file);
    t_file = std::fopen(hostPath.c_str(), "w");
    t_bytes = 0;
    t_truncated = false;
}

void capture(bool on) {
    std::lock_guard<std::mutex> lock(t_mutex);
    t_capture = on;
}

// The line held back is added to the copy only. It stays pending, so further equal lines still
// count up on it.
std::vector<std::string> captured() {
    std::lock_guard<std::mutex> lock(t_mutex);
    std::vector<std::string> out = t_lines;
    if (t_count) out.push_back(folded(t_last, t_count));
    return out;
}

// Forgets the kept lines and the pending one, which therefore never reaches the file. Lines
// already written there stay.
void clear() {
    std::lock_guard<std::mutex> lock(t_mutex);
    t_lines.clear();
    t_last.clear();
    t_count = 0;
}

bool active() {
    std::lock_guard<std::mutex> lock(t_mutex);
    return t_capture || t_file;
}

// For "a", "a", "b" the first is held back, the second raises its count to 2, and the third writes
// "a *2" and is held back itself. The last line thus comes out only with flush().
void line(const std::string& text) {
    std::lock_guard<std::mutex> lock(t_mutex);
    if (!t_capture && !t_file) return;
    if (t_count && text == t_last) {
        ++t_count;
        return;
    }
    flushPendingLocked();
    t_last = text;
    t_count = 1;
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Two digits and a blank for each byte; the last byte needs no blank, so this is enough. The
    // bytes 0a and ff give "0a ff".
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// With rx the line shows an exchange as "dev x sent | received", and rx must hold n bytes like tx.
// Without it the line is "dev w sent".
void transfer(const std::string& dev, const uint8_t* tx, size_t n, const uint8_t* rx) {
    if (!active()) return;
    std::string s = dev;
    if (rx) {
        s += " x ";
        s += hex(tx, n);
        s += " | ";
        s += hex(rx, n);
    } else {
        s += " w ";
        s += hex(tx, n);
    }
    line(s);
}

// Writes out the pending line with its count. An equal line that follows starts a new count, so
// one run may show as two lines.
void flush() {
    std::lock_guard<std::mutex> lock(t_mutex);
    flushPendingLocked();
    if (t_file) std::fflush(t_file);
}
}  // namespace trace

namespace mem {
namespace {
std::mutex m_mutex;
std::function<void(uint32_t, uint16_t)> m_listener;
}  // namespace
void setWriteListener(std::function<void(uint32_t, uint16_t)> f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(f);
}
// The listener is copied and called with the lock released, so it may write registers or set
// another listener without a deadlock.
void written(uint32_t offset, uint16_t v) {
    std::function<void(uint32_t, uint16_t)> f;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        f = m_listener;
    }
    if (f) f(offset, v);
}

namespace {
// The LineWaits of the program, by their line's offset.
std::mutex m_linesMutex;
// Several LineWaits may watch the same offset, hence the multimap. It is never destroyed, so a
// LineWait that goes away while the process ends can still unregister.
std::multimap<uint32_t, LineWait*>& lineWaits() {
    static auto* w = new std::multimap<uint32_t, LineWait*>;
    return *w;
}
}  // namespace

// The lock is held during the calls. An unregisterLineWait() in another thread thus waits until
// they are done, and LineWait::lineChanged() must not register or unregister, which would take the
// same mutex again.
void lineChanged(uint32_t offset) {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    const auto range = lineWaits().equal_range(offset);
    for (auto it = range.first; it != range.second; ++it) it->second->lineChanged();
}
}  // namespace mem

// The line's offset is enough here, so this succeeds for a LineWait without a name, which the
// board refuses.
bool registerLineWait(LineWait* w) {
    std::lock_guard<std::mutex> lock(mem::m_linesMutex);
    mem::lineWaits().emplace(w->offset(), w);
    return true;
}

// Looks for the pointer itself, as other LineWaits may share the offset. One that was never
// registered is ignored.
void unregisterLineWait(LineWait* w) {
    std::lock_guard<std::mutex> lock(mem::m_linesMutex);
    auto& all = mem::lineWaits();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->second == w) {
            all.erase(it);
            return;
        }
}

Reg16& Reg16::operator=(uint16_t v) {
    // The value is stored before the listener is told, so a listener that reads the register finds
    // the new value. A register without memory stores and reports nothing but is still traced: 1
    // to offset 0x40 gives "/dev/mem w 40 1".
    if (p_) __atomic_store_n(p_, v, __ATOMIC_RELAXED);
    if (p_) mem::written(offset_, v);
    if (trace::active()) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "/dev/mem w %x %x", offset_, v);
        trace::line(buf);
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Shell

namespace shell {
namespace {
// Guards the history, the log and both callbacks.
std::mutex s_mutex;
std::vector<std::string> s_history;
FILE* s_log = nullptr;
std::function<std::string(const std::string&)> s_responder;
std::function<int(const std::string&)> s_status;

// Splits at blanks outside quotes and takes the quotes away. The text cp "a b" '' 2>/dev/null
// gives three words: cp, a b and an empty one; the redirection is dropped.
std::vector<std::string> words(const std::string& cmd) {
    std::vector<std::string> out;
    std::string cur;
    // Set by a quote, so that an empty pair of quotes still counts as a word.
    bool any = false;
    char quote = 0;
    for (char c : cmd) {
        // Inside quotes only the same quote character ends the part; blanks and the other kind of
        // quote are plain text.
        if (quote) {
            if (c == quote) quote = 0;
            else cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            any = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty()) out.push_back(cur);
    // Redirections only matter to a real shell.
    std::vector<std::string> kept;
    for (auto& w : out)
        if (w.empty() || (w[0] != '>' && w[0] != '&' && w.rfind("2>", 0) != 0)) kept.push_back(w);
    return kept;
}

// A name in this set makes performs() accept the command. Each needs its branch in runOne(), which
// otherwise returns success without doing anything.
const std::set<std::string>& fileCommands() {
    static const std::set<std::string> s = {"cp", "mv", "rm", "chmod", "sync",
                                            "dos2unix", "chattr", "mkdir"};
    return s;
}

// A relative name is taken from the device's "/", so "tmp/x" means the same as "/tmp/x", and
// path() then puts it under the root.
std::string hostPathOf(const std::string& w) {
    return path(w[0] == '/' ? w : "/" + w);
}

// Returns the exit code a shell would see, 0 or 1. A command without words, such as the part after
// a last ";", counts as success.
int runOne(const std::vector<std::string>& w) {
    if (w.empty()) return 0;
    const std::string& cmd = w[0];
    std::vector<std::string> args;
    std::string flags;
    for (size_t i = 1; i < w.size(); ++i) {
        // The letters of all options are joined, so "-r -f" and "-rf" are the same. A "-" alone is
        // an argument.
        if (w[i].size() > 1 && w[i][0] == '-') flags += w[i].substr(1);
        else args.push_back(w[i]);
    }
    std::error_code ec;
    auto has = [&](char f) { return flags.find(f) != std::string::npos; };
    if (cmd == "sync" || cmd == "chattr") return 0;
    if (cmd == "rm") {
        for (auto& a : args) {
            fs::path p = hostPathOf(a);
            // With r or R the whole tree goes and a missing path is no failure. Without them a
            // path that was not removed ends the command with 1, unless f is given.
            if (has('r') || has('R')) fs::remove_all(p, ec);
            else if (!fs::remove(p, ec) && !has('f')) return 1;
        }
        return 0;
    }
    if (cmd == "mkdir") {
        // Missing parents are created too, whether or not -p is given.
        for (auto& a : args) fs::create_directories(hostPathOf(a), ec);
        return ec ? 1 : 0;
    }
    if (cmd == "chmod") {
        if (args.empty()) return 1;
        // The mode is read as octal, so "755" means rwxr-xr-x.
        unsigned long mode = std::strtoul(args[0].c_str(), nullptr, 8);
        for (size_t i = 1; i < args.size(); ++i) {
            fs::path p = hostPathOf(args[i]);
            if (!fs::exists(p, ec)) return 1;
            fs::permissions(p, fs::perms(mode), ec);
            if ((has('R')) && fs::is_directory(p, ec))
                for (auto& e : fs::recursive_directory_iterator(p, ec))
                    fs::permissions(e.path(), fs::perms(mode), ec);
        }
        return 0;
    }
    if (cmd == "cp" || cmd == "mv") {
        if (args.size() < 2) return 1;
        fs::path dst = hostPathOf(args.back());
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            fs::path src = hostPathOf(args[i]);
            // If the target is a folder, the source goes into it under its own name: /a/f to /b
            // becomes /b/f. This is worked out for each source, and a failure leaves the earlier
            // ones done.
            fs::path to = fs::is_directory(dst, ec) ? dst / src.filename() : dst;
            if (!fs::exists(src, ec)) return 1;
            if (cmd == "mv") {
                fs::rename(src, to, ec);
            } else {
                fs::copy(src, to,
                         fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
            }
            if (ec) return 1;
        }
        return 0;
    }
    if (cmd == "dos2unix") {
        for (auto& a : args) {
            std::ifstream in(hostPathOf(a), std::ios::binary);
            if (!in) return 1;
            std::string s((std::istreambuf_iterator<char>(in)), {});
            // The same file is opened again for writing below, which empties it, so reading must
            // be finished first.
            in.close();
            std::string o;
            // A carriage return is dropped only in front of a newline: "a\r\nb\r" becomes
            // "a\nb\r".
            for (size_t i = 0; i < s.size(); ++i)
                if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) o += s[i];
            std::ofstream out(hostPathOf(a), std::ios::binary | std::ios::trunc);
            out << o;
        }
        return 0;
    }
    return 0;
}

// Splits "a; b && c" into its commands.
std::vector<std::string> commands(const std::string& line) {
    // "a; b && c" gives "a", " b " and " c "; words() drops the blanks later. A single & is left
    // in the text, and both kinds of separator are treated alike.
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ';' || (line[i] == '&' && i + 1 < line.size() && line[i + 1] == '&')) {
            out.push_back(cur);
            cur.clear();
            if (line[i] == '&') ++i;
        } else {
            cur += line[i];
        }
    }
    out.push_back(cur);
    return out;
}

void record(const std::string& cmd) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // Drops the older half at once, so the costly move of the rest happens only once in a while.
    // The log file still keeps every line.
    if (s_history.size() >= kHistoryLimit) s_history.erase(s_history.begin(), s_history.begin() + kHistoryLimit / 2);
    s_history.push_back(cmd);
    if (s_log) {
        std::fputs(cmd.c_str(), s_log);
        std::fputc('\n', s_log);
        // Flushed with each command, so the log is complete up to the last command even if the
        // process dies.
        std::fflush(s_log);
    }
}
}  // namespace

std::vector<std::string> history() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_history;
}

void clearHistory() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_history.clear();
}

// Starts an empty log at a path of the host. Commands recorded earlier stay in the history but are
// not written to it.
void openLog(const std::string& hostPath) {
    std::lock_guard<std::mutex> lock(s_mutex);
    std::error_code ec;
    fs::create_directories(fs::path(hostPath).parent_path(), ec);
    if (s_log) std::fclose(s_log);
    s_log = std::fopen(hostPath.c_str(), "w");
}

// The function gets the whole command line and returns the text that popen() lets its caller read.
void setResponder(std::function<std::string(const std::string&)> f) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_responder = std::move(f);
}

// The function gives the exit code for a line that is recorded only; lines that are performed
// return their own.
void setStatus(std::function<int(const std::string&)> f) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_status = std::move(f);
}

// One part that is not a file command makes the whole line recorded only: of "cp a b; reboot"
// nothing is copied. Empty parts don't count.
bool performs(const std::string& command) {
    for (auto& c : commands(command)) {
        auto w = words(c);
        if (!w.empty() && !fileCommands().count(w[0])) return false;
    }
    return true;
}

}  // namespace shell

// Every line is recorded first. The result has the form of the C call's, with the exit code in the
// second byte.
int system(const char* command) {
    lock_rank::blocking("a shell command");
    std::string cmd = command ? command : "";
    shell::record(cmd);
    if (!shell::performs(cmd)) {   // recorded only
        // A date command moves the device's clock, never the host's.
        for (auto& c : shell::commands(cmd)) {
            auto w = shell::words(c);
            // Quotes make the date and time one word, so date "2024-01-02 03:04:05" has exactly
            // two. Other forms are left to takeDateCommand() to refuse or are skipped here.
            if (w.size() == 2 && w[0] == "date") clock::takeDateCommand(w[1]);
        }
        std::lock_guard<std::mutex> lock(shell::s_mutex);
        // An exit code of 3 returns 0x300, which WEXITSTATUS reads as 3. The function runs with
        // s_mutex held, so it must not ask for the history or set a callback.
        return shell::s_status ? (shell::s_status(cmd) & 0xFF) << 8 : 0;
    }
    int status = 0;
    for (auto& c : shell::commands(cmd)) {
        int rc = shell::runOne(shell::words(c));
        // A later success does not clear an earlier failure: the codes 1 and 0 give 0x100.
        if (rc) status = rc << 8;
    }
    return status;
}

// No process is started. The responder's text is put in a temporary file and that is the stream;
// without a responder it is empty. With a write mode the caller writes into the file and nobody
// reads it.
FILE* popen(const char* command, const char* mode) {
    lock_rank::blocking("a shell command");
    std::string cmd = command ? command : "";
    shell::record(cmd);
    std::function<std::string(const std::string&)> responder;
    {
        std::lock_guard<std::mutex> lock(shell::s_mutex);
        responder = shell::s_responder;
    }
    // Outside the lock: a responder may look at the history.
    const std::string out = responder ? responder(cmd) : std::string();
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    if (mode && mode[0] == 'r') {
        std::fwrite(out.data(), 1, out.size(), f);
        // The file was just written, so it must be set back to its start for the caller to read
        // it.
        std::rewind(f);
    }
    return f;
}

// The stream is a temporary file and not a pipe to a child, so it is closed with fclose, which
// also deletes it. The result carries no exit code of the command.
int pclose(FILE* f) { return f ? (std::fclose(f) == 0 ? 0 : -1) : -1; }

// ---------------------------------------------------------------------------
// Clock

namespace clock {
namespace {
// Selects the clock that nowUs() and the sleeps use. It is changed under the timers' lock so that
// the timer thread can't miss the change.
std::atomic<bool> c_virtual{false};
// Virtual time in microseconds. Only advanceUs() moves it, and it keeps its value while real time
// is in use.
std::atomic<uint64_t> c_now{0};
std::mutex c_mutex;
std::function<void(unsigned)> c_listener;
// Real time is counted from the start of the program, so both kinds of time begin near 0.
const auto c_start = std::chrono::steady_clock::now();
// The device's wall clock: offset from the host's time, and under virtual
// time the host's time (microseconds) at virtual time 0.
std::atomic<int64_t> c_wallOffset{0};
std::atomic<int64_t> c_virtualEpochUs{0};

int64_t hostWallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

// What callAt set and has not run yet, by the time each is due.
struct Timers {
    // Guards the timers and is released while a timer's function runs.
    std::mutex m;
    std::condition_variable changed;   // a timer was set, or the kind of time changed
    std::multimap<uint64_t, std::function<void()>> due;
    bool threadStarted = false;
};
// Never destroyed: the timer thread may still wait on it while the process
// ends.
Timers& timers() {
    static Timers* t = new Timers;
    return *t;
}
}  // namespace

void setVirtual(bool on) {
    // Chosen so that the wall clock does not jump at the switch: with the host at 1000 s and
    // virtual time at 5 s the epoch is 995 s, and 995 + 5 gives 1000 again. If virtual time is
    // already on, the epoch stays.
    if (on && !c_virtual) c_virtualEpochUs = hostWallUs() - static_cast<int64_t>(c_now.load());
    {
        std::lock_guard<std::mutex> lock(timers().m);
        // The timer thread tests c_virtual and starts to wait under this lock. Changed without it,
        // the flag could turn just in between, and the notification would be lost.
        c_virtual = on;
    }
    timers().changed.notify_all();
}
bool isVirtual() { return c_virtual; }

namespace {
// Seconds of the wall clock before the device's own offset is added, cut to whole seconds.
int64_t deviceBaseSecs() {
    const int64_t us = c_virtual ? c_virtualEpochUs + static_cast<int64_t>(c_now.load()) : hostWallUs();
    return us / 1000000;
}
}  // namespace

// Only the difference is kept, so the clock runs on from the value set: with a base of 1000,
// setting 1600 keeps 600, and at a base of 1010 the device reads 1610.
void setWallTime(int64_t secs) { c_wallOffset = secs - deviceBaseSecs(); }
int64_t wallOffset() { return c_wallOffset; }

bool takeDateCommand(const std::string& text) {
    int y, mo, d, h, mi, s;
    char tail = 0;
    // The six numbers must be there and nothing behind them: a further character is read into tail
    // and makes the count 7, a missing field makes it less than 6.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Lets mktime find out whether summer time applies to that date, as the text is taken as local
    // time.
    t.tm_isdst = -1;
    // mktime also corrects t in place, which the comparison below uses: 30 February 2023 comes
    // back as 2 March and is refused.
    const time_t when = mktime(&t);
    // Refused as date refuses it: a field out of range (mktime would roll it over).
    if (when == static_cast<time_t>(-1) || t.tm_year != y - 1900 || t.tm_mon != mo - 1 || t.tm_mday != d ||
        t.tm_hour != h || t.tm_min != mi || t.tm_sec != s)
        return false;
    setWallTime(static_cast<int64_t>(when));
    return true;
}

// The time for callAt() is on this scale, whichever clock is in use.
uint64_t nowUs() {
    if (c_virtual) return c_now;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - c_start).count();
}

namespace {
// With the timers' lock held: takes the first timer due by now, if any.
bool takeDue(Timers& t, std::function<void()>* f) {
    // The map is sorted by time, so only its first entry needs a look. Timers set for the same
    // time run in the order they were set.
    if (t.due.empty() || t.due.begin()->first > nowUs()) return false;
    *f = std::move(t.due.begin()->second);
    t.due.erase(t.due.begin());
    return true;
}

// Runs, in this thread, every timer due by now.
void runDue() {
    Timers& t = timers();
    for (;;) {
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> lock(t.m);
            // The lock is taken anew for each timer and released before its function runs. A
            // function may thus call callAt(), and a timer it sets for a time already reached runs
            // in this same loop.
            if (!takeDue(t, &f)) return;
        }
        f();
    }
}

// Runs the timers under real time, each at its time. Under virtual time it
// only waits: whoever moves the clock runs them.
void timerThread() {
    nameThread("sim timers");
    Timers& t = timers();
    std::unique_lock<std::mutex> lock(t.m);
    for (;;) {
        std::function<void()> f;
        const uint64_t now = nowUs();
        if (t.due.empty() || c_virtual) {
            // (never under virtual time: the timer runs in the thread that
            // moves the clock, at its place among that thread's steps)
            t.changed.wait(lock);
        } else if (takeDue(t, &f)) {
            // The function runs unlocked, so it may set timers itself.
            lock.unlock();
            f();
            // Destroys the function, and whatever it captured, before the lock is taken again.
            f = nullptr;
            lock.lock();
        } else if (t.due.begin()->first > now) {
            // Ends early when an earlier timer is set or the kind of time changes; the loop then
            // looks at everything afresh.
            t.changed.wait_for(lock, std::chrono::microseconds(t.due.begin()->first - now));
        }
    }
}
}  // namespace

// Under real time a time already past runs at once in the timer thread. Under virtual time it
// waits for the next advanceUs(), even one of 0.
void callAt(uint64_t atUs, std::function<void()> f) {
    Timers& t = timers();
    {
        std::lock_guard<std::mutex> lock(t.m);
        t.due.emplace(atUs, std::move(f));
        // Tested under the lock, so only one thread is ever started, at the first timer. It is
        // detached and runs until the process ends.
        if (!t.threadStarted) {
            std::thread(timerThread).detach();
            t.threadStarted = true;
        }
    }
    t.changed.notify_all();
}

void advanceUs(uint64_t us) {
    uint64_t before = c_now.fetch_add(us);
    // Counts the 10000 us marks passed by this step: from 9500 a step of 1000 passes one, from
    // 10500 a step of 30000 passes three. fetch_add gives each thread its own stretch of time, so
    // no mark is counted twice.
    uint64_t crossed = (before + us) / 10000 - before / 10000;
    if (crossed) {
        std::function<void(unsigned)> f;
        {
            std::lock_guard<std::mutex> lock(c_mutex);
            f = c_listener;
        }
        if (f) f(static_cast<unsigned>(crossed));
    }
    // The ticks are reported first, then the timers run, both in the calling thread and both with
    // the clock already at its new time.
    runDue();
}

void setTickListener(std::function<void(unsigned)> f) {
    std::lock_guard<std::mutex> lock(c_mutex);
    c_listener = std::move(f);
}
}  // namespace clock

int64_t wallTime() { return clock::deviceBaseSecs() + clock::c_wallOffset; }

uint64_t monotonicUs() { return clock::nowUs(); }

// Under virtual time the sleep takes no real time: the clock moves, with the ticks and timers due,
// and other threads get a chance to run.
void usleep(unsigned int us) {
    lock_rank::blocking("a sleep");
    if (clock::isVirtual()) {
        clock::advanceUs(us);
        std::this_thread::yield();
        return;
    }
    ::usleep(us);
}

bool Wakeup::wait(unsigned int us) {
    lock_rank::blocking("a sleep until woken");
    std::unique_lock<std::mutex> lock(m_);
    // A wake that is already pending returns without moving the clock.
    if (!pending_ && clock::isVirtual()) {
        // Nobody else moves virtual time for this thread: the wait runs out.
        lock.unlock();
        // Ticks and timers run inside this call and may wake this very object, which needs m_, so
        // the lock must be free.
        clock::advanceUs(us);
        std::this_thread::yield();
        lock.lock();
        // The time has been spent on the virtual clock, so take() is given no further time to
        // wait.
        us = 0;
    }
    return take(lock, us);
}

// ---------------------------------------------------------------------------
// Network

namespace {
// A negative value means that VP_PORT_OFFSET has not been read yet.
std::atomic<int> g_portOffset{-1};
int portOffset() {
    int v = g_portOffset;
    if (v < 0) {
        const char* env = std::getenv("VP_PORT_OFFSET");
        v = env ? std::atoi(env) : 0;
        g_portOffset = v;
    }
    return v;
}
}  // namespace

// A negative offset is kept as 0; stored as it is, it would bring back the value from the
// environment.
void setPortOffset(int offset) { g_portOffset = offset < 0 ? 0 : offset; }
int portOffsetInUse() { return portOffset(); }

// The wanted address is dropped, so each peer of the device has to be played by a program on this
// host.
in_addr_t destination(in_addr_t) { return htonl(INADDR_LOOPBACK); }
in_addr_t bindAddress(in_addr_t) { return htonl(INADDR_LOOPBACK); }
// Ports move by the offset, 80 to 8080 with an offset of 8000. The sum must stay within 16 bits,
// as the cast would wrap it.
uint16_t port(uint16_t devicePort) { return static_cast<uint16_t>(devicePort + portOffset()); }

int socket(int domain, int type, int protocol) {
    if (domain != AF_NETLINK) return ::socket(domain, type, protocol);
    // Kernel uevents are injected by the simulated board through a socket pair.
    int sv[2];
    // Datagrams keep each message whole, as a netlink socket does. The caller gets sv[0], and
    // sv[1] stays in the Entry for inject() until close().
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    Entry e;
    e.kind = Kind::Netlink;
    e.peer = sv[1];
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fds[sv[0]] = e;
    return sv[0];
}

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
    Entry e;
    // The socket pair is connected already and would not take a netlink address, so the bind just
    // reports success.
    if (lookup(fd, e) && e.kind == Kind::Netlink) return 0;
    return ::bind(fd, addr, len);
}

namespace uevent {
// Sends the message to every netlink socket open at the moment, or to nobody if there is none.
void inject(const std::string& message) {
    std::vector<int> peers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [fd, e] : g_fds)
            if (e.kind == Kind::Netlink) peers.push_back(e.peer);
    }
    // A listener that does not read loses messages once its buffer is full; the sender never waits
    // for it.
    for (int p : peers) ::send(p, message.data(), message.size(), MSG_DONTWAIT);
}
}  // namespace uevent

namespace serial {
// "/dev/ttyS1" gives "/sim/ttyS1" under the root. The path must contain a slash, as substr()
// throws without one.
std::string peerPath(const std::string& devicePath) {
    return path("/sim" + devicePath.substr(devicePath.rfind('/')));
}
// The lines as the program last set them, or 0 for a port it has not touched.
int modemLines(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modemLines.find(devicePath);
    return it == g_modemLines.end() ? 0 : it->second;
}
std::vector<LineChange> modemHistory(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modemHistory.find(devicePath);
    return it == g_modemHistory.end() ? std::vector<LineChange>() : it->second;
}
// The write counts start again with the history, so that new entries count from this point. The
// state of the lines is kept.
void clearModemHistory() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_modemHistory.clear();
    g_ptyWrites.clear();
}
}  // namespace serial

// ---------------------------------------------------------------------------

void configureFromEnvironment() {
    // The root comes first, because the paths of the logs below are built on it.
    setRoot(defaultRoot());
    // The shell log is small: every run keeps it. The bus trace only on request.
    shell::openLog(path("/sim/shell.log"));
    const char* tr = std::getenv("VP_TRACE");
    // Unset, empty or "0" leaves the trace off; any other value turns it on.
    if (tr && *tr && std::strcmp(tr, "0") != 0) trace::openFile(path("/sim/trace.log"));
}

void shutdown() {
    // The last trace line is still held back for counting and would otherwise be missing from the
    // file.
    trace::flush();
}

}  // namespace pf
