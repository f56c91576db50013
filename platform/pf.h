// The platform seam: every call the program makes to the operating system's
// devices, files under the device's own absolute paths, the shell, sleeps and
// network destinations goes through here.
//
// On the board (VP_DEVICE_BUILD) every function is the plain C library call.
// On the host, device paths are served by the simulated board (see device.h),
// absolute paths resolve under one device root folder, shell commands are
// performed inside that root or only recorded, and sleeps follow one clock
// that tests may switch to virtual time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>
#include <sys/socket.h>
#include <netinet/in.h>

namespace pf {

// ---- device root ----------------------------------------------------------
// Absolute device path -> host path. "/data/x" becomes "<root>/data/x" on the
// host; relative paths and the board's own build are left as they are.
// A path that would climb out of the root ("/../etc") is clamped inside it.
std::string path(const std::string& devicePath);
std::string root();
void setRoot(const std::string& dir);   // host only; creates the folder

// ---- files and devices ------------------------------------------------------
int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buf, size_t n);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t pread(int fd, void* buf, size_t n, off_t off);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off);
off_t lseek(int fd, off_t off, int whence);
int ioctl(int fd, unsigned long request, void* arg);
inline int ioctl(int fd, unsigned long request, unsigned long arg) {
    return ioctl(fd, request, reinterpret_cast<void*>(arg));
}
void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off);
int munmap(void* addr, size_t len);
FILE* fopen(const char* path, const char* mode);
int fsync(int fd);
int rename(const char* from, const char* to);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
// The names in a folder, without "." and ".."; false when it cannot be read.
bool listDir(const char* path, std::vector<std::string>* names);
// Removes a file, or a folder with everything in it: 0, or -1 with errno.
int removeAll(const char* path);

// ---- shell ----------------------------------------------------------------
// Runs a command as system() would and returns the raw status.
int system(const char* command);
FILE* popen(const char* command, const char* mode);
int pclose(FILE* f);

// ---- threads ----------------------------------------------------------------
// Names the calling thread by its role (at most 15 characters are kept), as
// tools list it (/proc/<pid>/task/<tid>/comm).
void nameThread(const char* name);

// ---- time -----------------------------------------------------------------
void usleep(unsigned int us);
inline void msleep(unsigned int ms) { usleep(ms * 1000u); }
inline void sleep(unsigned int s) { usleep(s * 1000000u); }
// Microseconds on the clock the sleeps follow: monotonic, from an arbitrary
// start (virtual time in tests). For bounds of a wait that no tick counts.
uint64_t monotonicUs();

// The device's date and time: seconds since the epoch (UTC), read as local
// time by whoever shows or records it. On the board it is the system clock;
// on the host it is the host's time plus an offset that a recorded
// `date "..."` command moves, and under virtual time it runs with the
// virtual clock. Every reader of the date goes through here.
int64_t wallTime();

// ---- network --------------------------------------------------------------
// Destination address (network byte order) actually used for a datagram or
// connection to `addr`: on the host everything stays on loopback.
in_addr_t destination(in_addr_t addr);
// Address a server binds to (network byte order): loopback on the host.
in_addr_t bindAddress(in_addr_t addr);
// Port actually used for a device port: shifted by VP_PORT_OFFSET on the host
// so parallel runs and tests do not clash.
uint16_t port(uint16_t devicePort);
int socket(int domain, int type, int protocol);
int bind(int fd, const struct sockaddr* addr, socklen_t len);

// ---- 16-bit memory-mapped register ------------------------------------------
// A pad or SoC register inside a window mapped with pf::mmap. On the host a
// write is also put in the bus trace as "/dev/mem w <offset> <value>".
class Reg16 {
public:
    Reg16() = default;
    Reg16(void* windowBase, uint32_t offset)
        : p_(windowBase ? reinterpret_cast<volatile uint16_t*>(
                              static_cast<uint8_t*>(windowBase) + offset)
                        : nullptr),
          offset_(offset) {}
    explicit operator bool() const { return p_ != nullptr; }
    Reg16& operator=(uint16_t v);
    // One 16-bit access, as the bus makes it; atomic, so that a model that
    // drives the line from another thread is seen whole.
    uint16_t value() const { return p_ ? __atomic_load_n(p_, __ATOMIC_RELAXED) : 0; }
    operator uint16_t() const { return value(); }
    uint32_t offset() const { return offset_; }

private:
    volatile uint16_t* p_ = nullptr;
    uint32_t offset_ = 0;
};

}  // namespace pf
