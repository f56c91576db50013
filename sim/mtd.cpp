/*
 * Emulates a flash device on a backing file, which each data request opens for itself after
 * ensureFile() has prepared it. mutex_ guards that file; an erase and a write spend their
 * simulated time before taking it, so reads from other threads go on meanwhile. The times and
 * warnings have a lock of their own, and a third one lets a test stop an erase in progress.
 */
#include "mtd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/pf.h"
#include "sim/description.h"

namespace sim {

namespace {
// The settings of sim/mtd.conf: name, the time it sets, its unit in
// microseconds and its largest value.
struct Setting {
    const char* name;
    // A pointer to member, so that the parser can set either time with the same statement.
    uint32_t MtdFlash::Timing::*time;
    uint32_t unitUs;
    long max;
};
// The limits are in the file's own unit and still fit 32 bits once scaled: 10000 ms is 10000000
// microseconds.
constexpr Setting kSettings[] = {
    {"block_erase_ms", &MtdFlash::Timing::blockEraseUs, 1000, 10000},
    {"page_program_us", &MtdFlash::Timing::pageProgramUs, 1, 100000},
};
}  // namespace

MtdFlash::MtdFlash(std::string devPath, uint32_t sz, uint32_t es, uint32_t ws)
    : size(sz), eraseSize(es), writeSize(ws), path_(std::move(devPath)) {
    // The file is named after the last part of the device path, so "/dev/mtd0" uses
    // "/sim/flash/mtd0.bin". The path must contain a slash.
    file_ = pf::path("/sim/flash" + path_.substr(path_.rfind('/')) + ".bin");
}

void MtdFlash::ensureFile() {
    // Called with mutex_ held; the work below runs once per object.
    if (created_) return;
    created_ = true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
    int fd = ::open(file_.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd >= 0) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        // A new or short file is padded with 0xFF, the erased state, and bytes already there are
        // kept: 1000 bytes of a 4096-byte device gain 3096.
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
        // Start and length must both be whole erase blocks. The end is summed in 64 bits, since a
        // start near 4 GiB would wrap in 32 bits and pass the check.
        if (failErase || e->start % eraseSize || e->length % eraseSize ||
            static_cast<uint64_t>(e->start) + e->length > size) {
            errno = EIO;
            return -1;
        }
        {
            // The wait comes before mutex_ is taken, so a held erase does not block reads and
            // writes.
            std::unique_lock<std::mutex> hold(holdMutex_);
            released_.wait(hold, [this] { return !held_; });
        }
        // Charged per block: three blocks at the default take 750 ms.
        takeTime(uint64_t(timing().blockEraseUs) * (e->length / eraseSize));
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
    // A read across the end is cut to what is left: 100 bytes asked for 10 bytes before the end
    // give 10.
    if (off + static_cast<off_t>(n) > static_cast<off_t>(size)) n = size - off;
    int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    ssize_t r = ::pread(fd, buf, n, off);
    ::close(fd);
    return r;
}

ssize_t MtdFlash::pwrite(const void* buf, size_t n, off_t off) {
    ++writes;
    // Started pages count in full, going by the length alone: 257 bytes cost two pages, 1600
    // microseconds at the default. A write refused below has spent this time too.
    takeTime(uint64_t(timing().pageProgramUs) * ((n + kPage - 1) / kPage));
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    if (writeSizes.size() >= kWriteSizesLimit)
        writeSizes.erase(writeSizes.begin(), writeSizes.begin() + kWriteSizesLimit / 2);
    writeSizes.push_back(static_cast<uint32_t>(n));
    if (off < 0 || off + static_cast<off_t>(n) > static_cast<off_t>(size)) {
        errno = ENOSPC;
        return -1;
    }
    // The short write leaves out the last byte, and the return value tells the caller so.
    size_t len = shortWrite && n ? n - 1 : n;
    int fd = ::open(file_.c_str(), O_RDWR);
    if (fd < 0) return -1;
    // The present bytes are needed first, because the new ones are ANDed into them: 0xF0 written
    // over 0x3C leaves 0x30.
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

void MtdFlash::takeTime(uint64_t us) {
    if (us) pf::usleep(unsigned(us));
}

void MtdFlash::setTiming(const Timing& t) {
    std::lock_guard<std::mutex> lock(timingMutex_);
    timing_ = t;
}

MtdFlash::Timing MtdFlash::timing() const {
    std::lock_guard<std::mutex> lock(timingMutex_);
    return timing_;
}

void MtdFlash::loadDescription(const std::string& hostPath) {
    std::string text;
    if (readDescription(hostPath, &text)) parseDescription(text, hostPath);
}

void MtdFlash::parseDescription(const std::string& text, const std::string& where) {
    // Starts from the times in force, so a setting the text does not name keeps its value.
    Timing t = timing();
    std::vector<std::string> problems;
    forEachDescriptionLine(text, where, [&](const DescriptionLine& d) {
        const Setting* setting = nullptr;
        for (const Setting& s : kSettings)
            if (d.name == s.name) setting = &s;
        if (!setting) {
            problems.push_back(d.at + "expected block_erase_ms or page_program_us = <number>, line ignored");
            return;
        }
        char* end = nullptr;
        const long v = std::strtol(d.value.c_str(), &end, 10);
        // Trailing characters as in "12x" leave *end non-zero. A number too large for long comes
        // back as LONG_MAX and fails the upper bound.
        if (!d.wellFormed || *end != '\0' || v < 0 || v > setting->max) {
            problems.push_back(d.at + "bad " + d.name + " \"" + d.value + "\", expected 0.." +
                               std::to_string(setting->max) + ", line ignored");
            return;
        }
        // Scaled to microseconds: block_erase_ms = 250 stores 250000.
        t.*(setting->time) = uint32_t(v) * setting->unitUs;
    });
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    // Locked once for the whole result, so timing() cannot see one new time beside an old one.
    std::lock_guard<std::mutex> lock(timingMutex_);
    timing_ = t;
    warnings_.insert(warnings_.end(), problems.begin(), problems.end());
}

std::vector<std::string> MtdFlash::warnings() const {
    std::lock_guard<std::mutex> lock(timingMutex_);
    return warnings_;
}

void MtdFlash::holdErases() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    held_ = true;
}

void MtdFlash::release() {
    {
        std::lock_guard<std::mutex> lock(holdMutex_);
        // The lock is dropped before the notify, so a woken erase can take it at once.
        held_ = false;
    }
    released_.notify_all();
}

std::vector<uint8_t> MtdFlash::contents() {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureFile();
    std::ifstream in(file_, std::ios::binary);
    std::vector<uint8_t> v((std::istreambuf_iterator<char>(in)), {});
    // The result has exactly the device's size: a longer file is cut, missing bytes read as
    // erased.
    v.resize(size, 0xFF);
    return v;
}

// Replaces every byte directly, so unlike pwrite() it can set bits too; it takes no simulated time
// and is not counted.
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
