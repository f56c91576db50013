// Board build of the seam: the plain C library calls.
#include "pf.h"
#include "line_wait.h"
#include "lock_rank.h"
#include "wakeup.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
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
int fsync(int fd) { return ::fsync(fd); }
int rename(const char* from, const char* to) { return ::rename(from, to); }
int unlink(const char* p) { return ::unlink(p); }
int mkdir(const char* p, mode_t mode) { return ::mkdir(p, mode); }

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

// The pad has no interrupt here: a LineWait looks at its line.
void registerLineWait(LineWait*) {}
void unregisterLineWait(LineWait*) {}
bool lineChangesReported() { return false; }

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
    if (p_) __atomic_store_n(p_, v, __ATOMIC_RELAXED);
    return *this;
}

}  // namespace pf
