/*
 * Simulates a serial NOR flash: transfer() decodes one command per SPI message against sector
 * images held in memory and mirrored in a file. An erase or page program changes memory at once,
 * while startCommand() puts a half-changed range into the file. finishUnderWay() replaces it with
 * the finished range once the command's time is up, so the file shows what a power cut at any
 * moment would leave. Sectors load lazily through at(), and keep() is what creates the file. The
 * mutex state_ is not recursive: public methods take it, and the helpers that work on sectors,
 * file and command state expect it held.
 */
#include "fpga_flash.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "platform/pf.h"
#include "sim/description.h"

namespace sim {

namespace {
constexpr uint8_t kWren = 0x06, kRdsr = 0x05, kPp = 0x02, kFastRead = 0x0B, kRdUid = 0x4B;
constexpr uint8_t kWrsr = 0x01, kWrsr2 = 0x31;
constexpr uint8_t kErase4k = 0x20, kErase32k = 0x52, kErase64k = 0xD8;
constexpr uint8_t kBusy = 0x01, kWel = 0x02;
constexpr size_t kAddrEnd = 4;        // command + 3 address bytes
constexpr size_t kFastReadHeader = 5; // + dummy byte
constexpr size_t kUidHeader = 5;      // command + 4 dummy bytes
constexpr unsigned kSectors = FpgaFlash::kSize / FpgaFlash::kSector;

// A well-mixed word of two (the pattern of a torn range).
uint32_t mix(uint32_t a, uint32_t b) {
    // The same pair gives the same word in every run, which is what makes a torn pattern
    // repeatable from the seed and the command number.
    uint64_t x = (uint64_t(a) << 32 | b) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return uint32_t(x);
}

// The erase commands: block size and how long the block takes.
struct EraseCommand {
    uint8_t command;
    uint32_t size;
    // A pointer to member, so the duration is looked up in the timing in force when the command
    // starts, not fixed in the table.
    uint32_t FpgaFlash::Timing::*time;
};
constexpr EraseCommand kErases[] = {
    {kErase4k, 4u << 10, &FpgaFlash::Timing::sectorEraseUs},
    {kErase32k, 32u << 10, &FpgaFlash::Timing::block32EraseUs},
    {kErase64k, 64u << 10, &FpgaFlash::Timing::block64EraseUs},
};
const EraseCommand* eraseCommand(uint8_t cmd) {
    for (const EraseCommand& e : kErases)
        if (e.command == cmd) return &e;
    return nullptr;
}

// The settings of sim/fpga_flash.conf: name, the time it sets, its unit in
// microseconds and its largest value.
struct Setting {
    const char* name;
    uint32_t FpgaFlash::Timing::*time;
    uint32_t unitUs;
    long max;
};
constexpr Setting kSettings[] = {
    {"sector_erase_ms", &FpgaFlash::Timing::sectorEraseUs, 1000, 10000},
    {"block32_erase_ms", &FpgaFlash::Timing::block32EraseUs, 1000, 10000},
    {"block64_erase_ms", &FpgaFlash::Timing::block64EraseUs, 1000, 10000},
    {"page_program_us", &FpgaFlash::Timing::pageProgramUs, 1, 100000},
};
constexpr char kTearSeed[] = "tear_seed";
}  // namespace

// The file is the root's the flash was made on: one that goes away after
// the next board is made on another root finishes its command there.
FpgaFlash::FpgaFlash(std::string devPath, std::shared_ptr<SocMemory> mem, int index)
    : SpiDevice(std::move(devPath)),
      mem_(std::move(mem)),
      index_(index),
      filePath_(pf::path(index == 0 ? "/sim/fpga_flash_a.bin" : "/sim/fpga_flash_b.bin")),
      sectors_(kSectors) {}

std::string FpgaFlash::filePath() const { return filePath_; }

std::vector<uint8_t> FpgaFlash::configBlock() {
    std::vector<uint8_t> b(kConfigBlockSize);
    // The uint8_t cast wraps the pattern: byte 0 is 0x31, byte 29 is 252, and byte 30 would be 259
    // and becomes 3.
    for (uint32_t i = 0; i < kConfigBlockSize; ++i) b[i] = uint8_t(i * 7 + 0x31);
    return b;
}

std::vector<uint8_t> FpgaFlash::freshSector(unsigned sector) const {
    // Erased NOR reads 0xFF. The configuration block starts one byte into its sector: 0x6C0001
    // lies in sector 0x6C0, so its 256 bytes land at s[1] to s[256] and every other sector stays
    // blank.
    std::vector<uint8_t> s(kSector, 0xFF);
    const uint32_t start = sector * kSector;
    const auto block = configBlock();
    for (uint32_t i = 0; i < kSector; ++i)
        if (start + i >= kConfigBlock && start + i < kConfigBlock + kConfigBlockSize)
            s[i] = block[start + i - kConfigBlock];
    return s;
}

// A file of another size than the flash's is not this flash's: the flash
// starts fresh and writes its file anew at its first change.
uint8_t& FpgaFlash::at(uint32_t addr) {
    // Addresses wrap at the end of the flash, so a read that runs past 0x7FFFFF continues at 0.
    addr %= kSize;
    std::vector<uint8_t>& s = sectors_[addr / kSector];
    // An empty vector means not loaded yet. A loaded sector is not read from the file again until
    // powerUp() empties it, so memory may run ahead of the file while a command is under way.
    if (s.empty()) {
        if (file_ == File::Unknown) {
            std::error_code ec;
            file_ = std::filesystem::file_size(filePath(), ec) == kSize && !ec ? File::Present : File::Absent;
        }
        s = freshSector(addr / kSector);
        const off_t start = off_t(addr / kSector) * kSector;
        // A failed or short read may leave s partly overwritten, so the whole sector is made fresh
        // again rather than mixed.
        if (file_ == File::Present && (openFile() < 0 || ::pread(fd_, s.data(), kSector, start) != ssize_t(kSector)))
            s = freshSector(addr / kSector);
    }
    return s[addr % kSector];
}

int FpgaFlash::openFile() {
    // There is no O_CREAT here: the open fails until keep() has made the file, and fd_ then stays
    // -1 so that a later call tries again.
    if (fd_ < 0) fd_ = ::open(filePath().c_str(), O_RDWR | O_CLOEXEC);
    return fd_;
}

void FpgaFlash::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FpgaFlash::keep(uint32_t addr, size_t n) {
    const std::string file = filePath();
    // With no usable file yet, all sectors are written and addr and n do not matter. Untouched
    // sectors are generated on the fly and stay unloaded in sectors_. If the stream has failed,
    // file_ becomes Absent and the next keep() starts over.
    if (file_ != File::Present) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (unsigned s = 0; s < kSectors; ++s) {
            const std::vector<uint8_t> fresh = sectors_[s].empty() ? freshSector(s) : std::vector<uint8_t>();
            const std::vector<uint8_t>& bytes = sectors_[s].empty() ? fresh : sectors_[s];
            out.write(reinterpret_cast<const char*>(bytes.data()), kSector);
        }
        file_ = out ? File::Present : File::Absent;
        return;
    }
    for (uint32_t done = 0; done < n;) {
        const uint32_t a = (addr + done) % kSize;
        // Each piece ends at a sector border because sectors are separate vectors. For addr 0xF80
        // and n 256, the first piece is 4096 - 3968 = 128 bytes and the second is 128 bytes from
        // 0x1000.
        const uint32_t piece = std::min<uint32_t>(uint32_t(n) - done, kSector - a % kSector);
        // Called only for its side effect: it loads the sector, so that data() below points at
        // real bytes.
        at(a);
        writeFile(a, sectors_[a / kSector].data() + a % kSector, piece);
        done += piece;
    }
}

void FpgaFlash::writeFile(uint32_t addr, const uint8_t* data, size_t n) {
    if (openFile() < 0) return;
    for (size_t done = 0; done < n;) {
        // pwrite may take fewer bytes than asked, hence the loop; an error ends it silently and
        // leaves the rest of the range as it was in the file. The address does not wrap here, so
        // callers pass ranges that stay inside the flash.
        const ssize_t w = ::pwrite(fd_, data + done, n - done, off_t(addr + done));
        if (w <= 0) return;
        done += size_t(w);
    }
}

void FpgaFlash::startCommand(uint32_t addr, const std::vector<uint8_t>& before, uint32_t n, uint64_t durationUs) {
    // Numbers start at 0 and are not reset by powerUp(), so cutAt(0, ...) means the first erase or
    // program since the object was made.
    const unsigned number = writeCommands_++;
    busyUntilUs_ = pf::clock::nowUs() + durationUs;
    // Each bit the command changes has changed by the cut with a chance
    // drawn for the command, from none to all of them.
    const uint32_t key = mix(tearSeed, number);
    // From 0 to 1000 inclusive. The draw below is 0 to 999, so 0 changes no bit and 1000 changes
    // all of them; at 250 about a quarter of the changing bits have flipped.
    const uint32_t perMille = key % 1001;
    std::vector<uint8_t> torn(before.begin(), before.begin() + n);
    for (uint32_t i = 0; i < n; ++i) {
        // The memory already holds the result, so the XOR with the old byte marks just the bits
        // this command changes; the others keep their old value in the torn image.
        const uint8_t changed = uint8_t(before[i] ^ at(addr + i));
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((changed >> bit & 1u) && mix(key, (addr + i) * 8u + bit) % 1000 < perMille) torn[i] ^= uint8_t(1u << bit);
    }
    writeFile(addr, torn.data(), n);
    underWay_ = {true, addr, n, number};
    // For a cut during the command, dropping the under-way mark keeps finishUnderWay() from ever
    // writing the finished range, so the file stays torn. Memory still holds the full result,
    // which powerUp() discards.
    if (cutArmed_ && cutCommand_ == number && cutWhen_ == CutWhen::While) {
        cutArmed_ = false;
        underWay_.active = false;
        powered_ = false;
    }
}

void FpgaFlash::finishUnderWay(bool timeCounts) {
    if (!underWay_.active || !powered_) return;
    // Only the command's own time decides here; busyForever is not consulted, so the finished
    // range reaches the file even while the status keeps reading busy.
    if (timeCounts && pf::clock::nowUs() < busyUntilUs_) return;
    underWay_.active = false;
    keep(underWay_.addr, underWay_.len);
    // Checked after keep(), so a cut of the After kind leaves the complete range in the file.
    if (cutArmed_ && cutCommand_ == underWay_.number && cutWhen_ == CutWhen::After) {
        cutArmed_ = false;
        powered_ = false;
    }
}

FpgaFlash::~FpgaFlash() {
    std::lock_guard<std::mutex> lock(state_);
    // Before closeFile(), as the finished range is written through the open descriptor. A command
    // whose time is not yet up leaves its torn range behind.
    finishUnderWay(true);
    closeFile();
}

unsigned FpgaFlash::writeCommands() const {
    std::lock_guard<std::mutex> lock(state_);
    return writeCommands_;
}

// Arming replaces an earlier cut. The number must match exactly: a command that has already
// finished no longer triggers it, and the cut then stays armed until powerUp().
void FpgaFlash::cutAt(unsigned command, CutWhen when) {
    std::lock_guard<std::mutex> lock(state_);
    cutArmed_ = true;
    cutCommand_ = command;
    cutWhen_ = when;
}

bool FpgaFlash::powered() const {
    std::lock_guard<std::mutex> lock(state_);
    return powered_;
}

void FpgaFlash::powerUp() {
    std::lock_guard<std::mutex> lock(state_);
    // Must come before the sectors are emptied, since keep() copies the finished range out of
    // them. It does nothing after a cut or before the time is up, so the torn range is what gets
    // read back.
    finishUnderWay(true);
    // Emptying each vector makes at() read the sector from the file again, which is how the new
    // run sees what the cut left.
    for (std::vector<uint8_t>& sector : sectors_) std::vector<uint8_t>().swap(sector);
    closeFile();
    file_ = File::Unknown;
    wel_ = false;
    busyUntilUs_ = 0;
    underWay_ = UnderWay();
    powered_ = true;
    cutArmed_ = false;
}

bool FpgaFlash::selected() const {
    // Without pad memory there is no steering to check, and the flash counts as selected.
    if (!mem_) return true;
    const uint32_t mine = index_ == 0 ? pad::SPI_SEL_A : pad::SPI_SEL_B;
    const uint32_t other = index_ == 0 ? pad::SPI_SEL_B : pad::SPI_SEL_A;
    const uint32_t cs = index_ == 0 ? pad::FLASH_A_CS : pad::FLASH_B_CS;
    return mem_->reg16(mine) != 0 && mem_->reg16(other) == 0 && mem_->reg16(cs) == 0;
}

// For callers that already hold state_; busy() would lock it a second time.
bool FpgaFlash::busyLocked() const { return busyForever || pf::clock::nowUs() < busyUntilUs_; }

bool FpgaFlash::busy() const {
    std::lock_guard<std::mutex> lock(state_);
    return busyLocked();
}

void FpgaFlash::transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t) {
    // The length test also guards tx[0] below. An ignored transfer leaves rx untouched.
    if (!selected() || len == 0) {
        ++ignored;
        return;
    }
    std::lock_guard<std::mutex> lock(state_);
    if (!powered_) {   // no power: nothing answers
        if (rx) std::fill(rx, rx + len, 0);
        return;
    }
    // Before the command is decoded, so that polling the status after the command's time moves the
    // finished range into the file.
    finishUnderWay(true);
    const uint8_t cmd = tx[0];
    const uint32_t addr = len >= kAddrEnd ? (uint32_t(tx[1]) << 16 | uint32_t(tx[2]) << 8 | tx[3]) % kSize : 0;
    const bool busy = busyLocked();

    if (cmd == kRdsr) {
        // rx[0] is clocked in while the command byte goes out and is left alone; each later byte
        // repeats the same status.
        if (rx)
            for (size_t i = 1; i < len; ++i) rx[i] = uint8_t((busy ? kBusy : 0) | (wel_ ? kWel : 0));
        return;
    }
    if (busy) return;   // a busy flash ignores every other command

    const EraseCommand* erase = eraseCommand(cmd);
    const bool writes = (erase || cmd == kPp) && len >= kAddrEnd;
    // A refused command also drops the write enable, so the driver needs another write enable
    // before its next attempt. No command number is used up and nothing is logged.
    if (writes && (!wel_ || refuseWrites || int(addr / kSector) == refusedSector)) {
        wel_ = false;
        return;
    }
    if (cmd == kWren) {
        wel_ = true;
    } else if (erase && len >= kAddrEnd) {
        // Rounds down to the block, which works because sizes are powers of two: a 32 KB erase at
        // 0x012345 covers 0x010000 to 0x017FFF.
        const uint32_t start = addr & ~(erase->size - 1);
        std::vector<uint8_t> before(erase->size);
        // Besides saving the old bytes for the torn pattern, this loads every sector of the block,
        // so the fill below works on full vectors. It also settles whether a file exists before
        // keep() asks; an Unknown state there would have the file written anew.
        for (uint32_t i = 0; i < erase->size; ++i) before[i] = at(start + i);
        keep(start, 0);   // the file made before the command changes anything
        for (uint32_t a = start; a < start + erase->size; a += kSector)
            std::fill(sectors_[a / kSector].begin(), sectors_[a / kSector].end(), 0xFF);
        logOp({cmd, start, erase->size});
        wel_ = false;
        startCommand(start, before, erase->size, timing_.*(erase->time));
    } else if (cmd == kPp && len >= kAddrEnd) {
        const uint32_t page = addr & ~(kPage - 1);
        std::vector<uint8_t> before(kPage);
        for (uint32_t i = 0; i < kPage; ++i) before[i] = at(page + i);
        // As for an erase, the file must exist with the old content before memory changes, because
        // startCommand() can only write into an existing file.
        keep(page, 0);
        // Programming ANDs, so it can clear bits but not set them. The address wraps in the page:
        // at 0x1234F0, data byte 16 goes to 0x123400, and data beyond 256 bytes is ANDed over the
        // earlier bytes.
        for (size_t i = kAddrEnd; i < len; ++i) at(page + (addr + (i - kAddrEnd)) % kPage) &= tx[i];
        logOp({cmd, addr, uint32_t(len - kAddrEnd)});
        wel_ = false;
        startCommand(page, before, kPage, timing_.pageProgramUs);
    } else if (cmd == kFastRead && len >= kFastReadHeader) {
        for (size_t i = kFastReadHeader; i < len && rx; ++i) {
            const uint8_t v = at(addr + uint32_t(i - kFastReadHeader));
            rx[i] = corruptReads ? uint8_t(~v) : v;
        }
        logOp({cmd, addr, uint32_t(len - kFastReadHeader)});
    } else if (cmd == kRdUid && len >= kUidHeader) {
        // Bytes asked for beyond the ID's length leave rx as it was.
        for (size_t i = kUidHeader; i < len && i - kUidHeader < uid.size() && rx; ++i) rx[i] = uid[i - kUidHeader];
        logOp({cmd, 0, uint32_t(len - kUidHeader)});
    } else if (cmd == kWrsr || cmd == kWrsr2) {
        if (len >= 2) status2_ = tx[len - 1];
        wel_ = false;
        logOp({cmd, 0, uint32_t(len - 1)});
    }
}

// Reads the memory image, so the result of a command still under way already shows as complete
// here, though the file holds it torn.
std::vector<uint8_t> FpgaFlash::contents(uint32_t addr, size_t n) {
    std::lock_guard<std::mutex> lock(state_);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = at(addr + uint32_t(i));
    return out;
}

void FpgaFlash::load(uint32_t addr, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(state_);
    // Data past the end is cut off instead of wrapping: four bytes at 0x7FFFFE store only the
    // first two.
    const size_t n = std::min<size_t>(data.size(), kSize - std::min(addr, kSize));
    for (size_t i = 0; i < n; ++i) at(addr + uint32_t(i)) = data[i];
    keep(addr, n);
}

std::vector<FpgaFlash::Op> FpgaFlash::ops() const {
    std::lock_guard<std::mutex> lock(state_);
    return ops_;
}

void FpgaFlash::logOp(const Op& op) {
    // Dropping half at once keeps the costly shift rare: at 65536 entries the oldest 32768 go, and
    // as many pushes follow before the next drop.
    if (ops_.size() >= kOpsLimit) ops_.erase(ops_.begin(), ops_.begin() + kOpsLimit / 2);
    ops_.push_back(op);
}

void FpgaFlash::clearOps() {
    std::lock_guard<std::mutex> lock(state_);
    ops_.clear();
}

void FpgaFlash::setTiming(const Timing& t) {
    std::lock_guard<std::mutex> lock(state_);
    // Applies from the next command on; one under way keeps the end time it was given.
    timing_ = t;
}

FpgaFlash::Timing FpgaFlash::timing() const {
    std::lock_guard<std::mutex> lock(state_);
    return timing_;
}

void FpgaFlash::loadDescription(const std::string& hostPath) {
    std::string text;
    // A file that sets times but no seed keeps its times and still gets a drawn seed, because
    // parseDescription() returns whether a seed was set, not whether parsing succeeded.
    if (readDescription(hostPath, &text) && parseDescription(text, hostPath)) return;
    tearSeed = std::random_device()();
    tearSeedDrawn_ = true;
}

bool FpgaFlash::parseDescription(const std::string& text, const std::string& where) {
    // Starts from the current times, so settings the text does not name stay as they are. state_
    // must not be held by the caller: timing(), warn() and setTiming() each lock it.
    Timing t = timing();
    bool seeded = false;
    forEachDescriptionLine(text, where, [&](const DescriptionLine& d) {
        const Setting* setting = nullptr;
        for (const Setting& s : kSettings)
            if (d.name == s.name) setting = &s;
        if (!setting && d.name != kTearSeed) {
            warn(d.at + "expected sector_erase_ms, block32_erase_ms, block64_erase_ms, page_program_us or " +
                 kTearSeed + " = <number>, line ignored");
            return;
        }
        const unsigned long long max = setting ? static_cast<unsigned long long>(setting->max) : UINT32_MAX;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(d.value.c_str(), &end, 10);
        // strtoull skips leading blanks and accepts a minus sign, so the first character must be a
        // digit. A number too large for it comes back as the largest value and fails the range
        // check.
        if (!d.wellFormed || d.value.empty() || !std::isdigit(static_cast<unsigned char>(d.value[0])) || *end != '\0' ||
            v > max) {
            warn(d.at + "bad " + d.name + " \"" + d.value + "\", expected 0.." + std::to_string(max) + ", line ignored");
            return;
        }
        if (setting) {
            // Cannot overflow: the largest setting, 10000 ms times 1000, is 10,000,000
            // microseconds.
            t.*(setting->time) = uint32_t(v) * setting->unitUs;
        } else {
            tearSeed = uint32_t(v);
            seeded = true;
        }
    });
    setTiming(t);
    return seeded;
}

void FpgaFlash::warn(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard<std::mutex> lock(state_);
    warnings_.push_back(text);
}

std::vector<std::string> FpgaFlash::warnings() const {
    std::lock_guard<std::mutex> lock(state_);
    return warnings_;
}

}  // namespace sim
