#include "fpga_flash.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/pf.h"

namespace sim {

namespace {
constexpr uint8_t kWren = 0x06, kRdsr = 0x05, kPp = 0x02, kFastRead = 0x0B, kRdUid = 0x4B;
constexpr uint8_t kWrsr = 0x01, kWrsr2 = 0x31;
constexpr uint8_t kBusy = 0x01, kWel = 0x02;
constexpr size_t kAddrEnd = 4;        // command + 3 address bytes
constexpr size_t kFastReadHeader = 5; // + dummy byte
constexpr size_t kUidHeader = 5;      // command + 4 dummy bytes

uint32_t eraseSize(uint8_t cmd) {
    switch (cmd) {
    case 0x20: return 4u << 10;
    case 0x52: return 32u << 10;
    case 0xD8: return 64u << 10;
    default: return 0;
    }
}
}  // namespace

FpgaFlash::FpgaFlash(std::string devPath, std::shared_ptr<SocMemory> mem, int index)
    : SpiDevice(std::move(devPath)), mem_(std::move(mem)), index_(index) {}

std::string FpgaFlash::filePath() const {
    return pf::path(index_ == 0 ? "/sim/fpga_flash_a.bin" : "/sim/fpga_flash_b.bin");
}

std::vector<uint8_t> FpgaFlash::configBlock() {
    std::vector<uint8_t> b(kConfigBlockSize);
    for (uint32_t i = 0; i < kConfigBlockSize; ++i) b[i] = uint8_t(i * 7 + 0x31);
    return b;
}

void FpgaFlash::ensureLoaded() {
    if (!image_.empty()) return;
    image_.assign(kSize, 0xFF);
    const std::string file = filePath();
    std::ifstream in(file, std::ios::binary);
    if (in && in.read(reinterpret_cast<char*>(image_.data()), kSize)) return;
    image_.assign(kSize, 0xFF);
    const auto block = configBlock();
    std::copy(block.begin(), block.end(), image_.begin() + kConfigBlock);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), kSize);
}

void FpgaFlash::save(uint32_t addr, size_t n) {
    std::fstream f(filePath(), std::ios::binary | std::ios::in | std::ios::out);
    if (!f) return;
    f.seekp(addr);
    f.write(reinterpret_cast<const char*>(image_.data() + addr), std::streamsize(n));
}

bool FpgaFlash::selected() const {
    if (!mem_) return true;
    const uint32_t mine = index_ == 0 ? pad::SPI_SEL_A : pad::SPI_SEL_B;
    const uint32_t other = index_ == 0 ? pad::SPI_SEL_B : pad::SPI_SEL_A;
    const uint32_t cs = index_ == 0 ? pad::FLASH_A_CS : pad::FLASH_B_CS;
    return mem_->reg16(mine) != 0 && mem_->reg16(other) == 0 && mem_->reg16(cs) == 0;
}

void FpgaFlash::transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t) {
    if (!selected() || len == 0) {
        ++ignored;
        return;
    }
    std::lock_guard<std::mutex> lock(state_);
    ensureLoaded();
    const uint8_t cmd = tx[0];
    const uint32_t addr = len >= kAddrEnd ? (uint32_t(tx[1]) << 16 | uint32_t(tx[2]) << 8 | tx[3]) % kSize : 0;
    const bool busy = busy_ > 0 || busyForever;

    if (cmd == kRdsr) {
        if (rx)
            for (size_t i = 1; i < len; ++i) rx[i] = uint8_t((busy ? kBusy : 0) | (wel_ ? kWel : 0));
        if (busy_) --busy_;
        return;
    }
    if (busy) return;   // a busy flash ignores every other command

    if (cmd == kWren) {
        wel_ = true;
    } else if (eraseSize(cmd) && len >= kAddrEnd) {
        if (!wel_) return;
        const uint32_t size = eraseSize(cmd);
        const uint32_t start = addr & ~(size - 1);
        std::fill(image_.begin() + start, image_.begin() + start + size, 0xFF);
        save(start, size);
        ops_.push_back({cmd, start, size});
        wel_ = false;
        busy_ = kBusyReads;
    } else if (cmd == kPp && len >= kAddrEnd) {
        if (!wel_) return;
        const uint32_t page = addr & ~(kPage - 1);
        for (size_t i = kAddrEnd; i < len; ++i) image_[page + (addr + (i - kAddrEnd)) % kPage] &= tx[i];
        save(page, kPage);
        ops_.push_back({cmd, addr, uint32_t(len - kAddrEnd)});
        wel_ = false;
        busy_ = kBusyReads;
    } else if (cmd == kFastRead && len >= kFastReadHeader) {
        for (size_t i = kFastReadHeader; i < len && rx; ++i) {
            const uint8_t v = image_[(addr + (i - kFastReadHeader)) % kSize];
            rx[i] = corruptReads ? uint8_t(~v) : v;
        }
        ops_.push_back({cmd, addr, uint32_t(len - kFastReadHeader)});
    } else if (cmd == kRdUid && len >= kUidHeader) {
        for (size_t i = kUidHeader; i < len && i - kUidHeader < uid.size() && rx; ++i) rx[i] = uid[i - kUidHeader];
        ops_.push_back({cmd, 0, uint32_t(len - kUidHeader)});
    } else if (cmd == kWrsr || cmd == kWrsr2) {
        if (len >= 2) status2_ = tx[len - 1];
        wel_ = false;
        ops_.push_back({cmd, 0, uint32_t(len - 1)});
    }
}

std::vector<uint8_t> FpgaFlash::contents(uint32_t addr, size_t n) {
    std::lock_guard<std::mutex> lock(state_);
    ensureLoaded();
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = image_[(addr + i) % kSize];
    return out;
}

void FpgaFlash::load(uint32_t addr, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(state_);
    ensureLoaded();
    const size_t n = std::min<size_t>(data.size(), kSize - std::min(addr, kSize));
    std::copy(data.begin(), data.begin() + n, image_.begin() + addr);
    save(addr, n);
}

std::vector<FpgaFlash::Op> FpgaFlash::ops() const {
    std::lock_guard<std::mutex> lock(state_);
    return ops_;
}

void FpgaFlash::clearOps() {
    std::lock_guard<std::mutex> lock(state_);
    ops_.clear();
}

}  // namespace sim
