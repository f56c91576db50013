#include "mtd.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/pf.h"

namespace sim {

MtdFlash::MtdFlash(std::string devPath, uint32_t sz, uint32_t es, uint32_t ws)
    : size(sz), eraseSize(es), writeSize(ws), path_(std::move(devPath)) {
    file_ = pf::path("/sim/flash" + path_.substr(path_.rfind('/')) + ".bin");
}

void MtdFlash::ensureFile() {
    if (created_) return;
    created_ = true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
    int fd = ::open(file_.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd >= 0) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < static_cast<off_t>(size)) {
            std::vector<uint8_t> blank(size - end, 0xFF);
            ::pwrite(fd, blank.data(), blank.size(), end);
        }
        ::close(fd);
    }
}

int MtdFlash::onOpen(int) { return faults.absent ? ENODEV : 0; }

int MtdFlash::ioctl(unsigned long request, void* arg) {
    switch (request) {
    case MEMGETINFO: {
        if (failInfo) { errno = EIO; return -1; }
        auto* info = static_cast<mtd_info_user*>(arg);
        *info = mtd_info_user{};
        info->type = MTD_NORFLASH;
        info->flags = MTD_CAP_NORFLASH;
        info->size = size;
        info->erasesize = eraseSize;
        info->writesize = writeSize;
        return 0;
    }
    case MEMUNLOCK: {
        ++unlocks;
        if (failUnlock) { errno = EIO; return -1; }
        return 0;
    }
    case MEMERASE: {
        auto* e = static_cast<erase_info_user*>(arg);
        ++erases;
        if (failErase || e->start % eraseSize || e->length % eraseSize ||
            static_cast<uint64_t>(e->start) + e->length > size) {
            errno = EIO;
            return -1;
        }
        std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
        int fd = ::open(file_.c_str(), O_RDWR);
        if (fd < 0) return -1;
        std::vector<uint8_t> blank(e->length, 0xFF);
        ::pwrite(fd, blank.data(), blank.size(), e->start);
        ::close(fd);
        if (pf::trace::active()) {
            char buf[64];
            snprintf(buf, sizeof buf, " erase %x %x", e->start, e->length);
            pf::trace::line(path_ + buf);
        }
        return 0;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

ssize_t MtdFlash::pread(void* buf, size_t n, off_t off) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    if (off >= static_cast<off_t>(size)) return 0;
    if (off + static_cast<off_t>(n) > static_cast<off_t>(size)) n = size - off;
    int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    ssize_t r = ::pread(fd, buf, n, off);
    ::close(fd);
    return r;
}

ssize_t MtdFlash::pwrite(const void* buf, size_t n, off_t off) {
    ++writes;
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    writeSizes.push_back(static_cast<uint32_t>(n));
    if (off < 0 || off + static_cast<off_t>(n) > static_cast<off_t>(size)) {
        errno = ENOSPC;
        return -1;
    }
    size_t len = shortWrite && n ? n - 1 : n;
    int fd = ::open(file_.c_str(), O_RDWR);
    if (fd < 0) return -1;
    std::vector<uint8_t> cur(len);
    ::pread(fd, cur.data(), len, off);
    const uint8_t* src = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < len; ++i) cur[i] &= src[i];   // flash clears bits only
    ssize_t r = ::pwrite(fd, cur.data(), len, off);
    ::close(fd);
    if (pf::trace::active() && len) {
        char head[48];
        snprintf(head, sizeof head, " w @%lx ", static_cast<long>(off));
        pf::trace::line(path_ + head + pf::trace::hex(src, len));
    }
    return r;
}

std::vector<uint8_t> MtdFlash::contents() {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    std::ifstream in(file_, std::ios::binary);
    std::vector<uint8_t> v((std::istreambuf_iterator<char>(in)), {});
    v.resize(size, 0xFF);
    return v;
}

void MtdFlash::fill(uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    int fd = ::open(file_.c_str(), O_RDWR);
    if (fd < 0) return;
    std::vector<uint8_t> v(size, value);
    ::pwrite(fd, v.data(), v.size(), 0);
    ::close(fd);
}

}  // namespace sim
