/*
 * Turns the ioctl, read and write calls on SPI and I2C device nodes into calls on chip models. An
 * SPI message is split into transfers, each handed to transfer() and then traced, with
 * endMessage() closing the message. An I2C message is routed by its 7-bit address to a target,
 * between that target's begin() and end(). One mutex per node keeps a message whole against other
 * threads.
 */
#include "bus.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

namespace sim {

// ---- SPI ------------------------------------------------------------------

int SpiDevice::onOpen(int) { return faults.absent ? ENODEV : 0; }

int SpiDevice::ioctl(unsigned long request, void* arg) {
    if (faults.ioError) {
        errno = EIO;
        return -1;
    }
    switch (request) {
    case SPI_IOC_WR_MODE: mode = *static_cast<uint8_t*>(arg); return 0;
    case SPI_IOC_RD_MODE: *static_cast<uint8_t*>(arg) = mode; return 0;
    case SPI_IOC_WR_BITS_PER_WORD: bits = *static_cast<uint8_t*>(arg); return 0;
    case SPI_IOC_RD_BITS_PER_WORD: *static_cast<uint8_t*>(arg) = bits; return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ: maxSpeed = *static_cast<uint32_t*>(arg); return 0;
    case SPI_IOC_RD_MAX_SPEED_HZ: *static_cast<uint32_t*>(arg) = maxSpeed; return 0;
    default: break;
    }
    // SPI_IOC_MESSAGE(n): type 'k', number 0, size n * sizeof(spi_ioc_transfer).
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 &&
        _IOC_DIR(request) == _IOC_WRITE) {
        // The request code carries the size of the whole array, so the count comes from there: a
        // transfer struct is 32 bytes, so a size of 64 gives n = 2.
        size_t n = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
        auto* xfers = static_cast<spi_ioc_transfer*>(arg);
        std::lock_guard<std::mutex> lock(mutex_);
        int total = 0;
        for (size_t i = 0; i < n; ++i) {
            const spi_ioc_transfer& t = xfers[i];
            const uint8_t* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t.tx_buf));
            uint8_t* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t.rx_buf));
            std::vector<uint8_t> zeros;
            // A read-only transfer has no tx buffer; the model and the trace get len zero bytes
            // instead, so neither has to handle a missing one.
            if (!tx) {
                zeros.assign(t.len, 0);
                tx = zeros.data();
            }
            transfer(tx, rx, t.len, t.speed_hz ? t.speed_hz : maxSpeed);
            // Traced after the model has run, so that rx already holds the answer.
            pf::trace::transfer(path_, tx, t.len, rx);
            total += static_cast<int>(t.len);
        }
        endMessage();
        return total;
    }
    errno = EINVAL;
    return -1;
}

// ---- I2C ------------------------------------------------------------------

int I2cBus::onOpen(int) { return faults.absent ? ENODEV : 0; }

void I2cBus::attachTarget(uint8_t addr7, std::shared_ptr<I2cTarget> target) {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_[addr7] = std::move(target);
}

void I2cBus::detachTarget(uint8_t addr7) {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.erase(addr7);
}

// Takes no lock: the callers here already hold mutex_, which is not recursive, so an override must
// not call attachTarget() or detachTarget().
std::shared_ptr<I2cTarget> I2cBus::route(uint8_t addr7) {
    auto it = targets_.find(addr7);
    return it == targets_.end() ? nullptr : it->second;
}

bool I2cBus::message(uint8_t addr, bool isRead, uint8_t* buf, size_t len) {
    std::shared_ptr<I2cTarget> t = route(addr);
    bool ok = false;
    if (t) {
        if (isRead) {
            // Bytes that the target leaves untouched read as 0xFF, like a bus nobody drives.
            std::memset(buf, 0xFF, len);
            ok = t->read(buf, len);
        } else {
            ok = t->write(buf, len);
        }
    }
    if (pf::trace::active()) {
        std::string s = path_ + (isRead ? " r " : " w ") + pf::trace::hex(&addr, 1);
        // A refused read has no data to show, while a refused write still shows what was sent.
        if (len && (ok || !isRead)) s += " " + pf::trace::hex(buf, len);
        if (!ok) s += " nak";
        pf::trace::line(s);
    }
    return ok;
}

void I2cBus::busTime(size_t bytes) const {
    // A busHz of 0 turns the pacing off, which also protects the division below.
    if (pf::clock::isVirtual() || !busHz || !bytes) return;
    // The time the transfers took on the wire, slept in slices of at least
    // kSliceUs per thread: a sleep for each short transfer would cost the
    // host more in wake-ups than the program it simulates spends at all.
    // 6 ms keeps the inputs' poll rate within a few percent of shorter
    // slices (each sleep overshoots a little, fewer sleeps overshoot less)
    // while the polling thread wakes about 180 times a second, not 450.
    constexpr uint64_t kSliceUs = 6000;
    // The debt belongs to the thread, not to the bus: transfers on several buses add up in the
    // same counter.
    thread_local uint64_t owedUs = 0;
    // At 100000 Hz a byte takes 9 * 1000000 / 100000 = 90 us, so 66 bytes owe 5940 us and wait for
    // more, while 67 owe 6030 us and cause a sleep.
    owedUs += uint64_t(bytes) * 9 * 1000000 / busHz;
    if (owedUs < kSliceUs) return;
    std::this_thread::sleep_for(std::chrono::microseconds(owedUs));
    owedUs = 0;
}

int I2cBus::ioctl(unsigned long request, void* arg) {
    if (faults.ioError) {
        errno = EIO;
        return -1;
    }
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        // The address is the argument's own value, not something it points to.
        slaveAddr_ = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(arg) & 0x7F);
        return 0;
    case I2C_TIMEOUT:
    case I2C_RETRIES:
        return 0;
    case I2C_FUNCS:
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C;
        return 0;
    case I2C_RDWR: {
        auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
        size_t bytes = 0;
        // The extra byte of each message is its address.
        for (uint32_t i = 0; i < data->nmsgs; ++i) bytes += 1 + data->msgs[i].len;
        // Sleeps before taking the lock, so other threads can use the bus meanwhile.
        busTime(bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::shared_ptr<I2cTarget>> begun;
        bool ok = true;
        int done = 0;
        for (uint32_t i = 0; i < data->nmsgs && ok; ++i) {
            i2c_msg& m = data->msgs[i];
            uint8_t addr = static_cast<uint8_t>(m.addr & 0x7F);
            if (auto t = route(addr)) {
                bool seen = false;
                // A target gets begin() once per transaction even if several messages address it,
                // as when an index write is followed by a read.
                for (auto& b : begun) seen |= (b == t);
                if (!seen) {
                    t->begin();
                    begun.push_back(t);
                }
            }
            ok = message(addr, (m.flags & I2C_M_RD) != 0, m.buf, m.len);
            if (ok) ++done;
        }
        // Runs after a refused message too, so each begin() is matched by an end().
        for (auto& b : begun) b->end();
        if (!ok) {
            errno = EREMOTEIO;
            return -1;
        }
        return done;
    }
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t I2cBus::pread(void* buf, size_t n, off_t) {
    if (faults.ioError) { errno = EIO; return -1; }
    busTime(1 + n);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto t = route(slaveAddr_)) t->begin();
    bool ok = message(slaveAddr_, true, static_cast<uint8_t*>(buf), n);
    if (auto t = route(slaveAddr_)) t->end();
    if (!ok) { errno = EREMOTEIO; return -1; }
    return static_cast<ssize_t>(n);
}

ssize_t I2cBus::pwrite(const void* buf, size_t n, off_t) {
    if (faults.ioError) { errno = EIO; return -1; }
    busTime(1 + n);
    // message() takes a writable buffer because it serves both directions, so the caller's const
    // data is copied.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto t = route(slaveAddr_)) t->begin();
    bool ok = message(slaveAddr_, false, copy.data(), n);
    if (auto t = route(slaveAddr_)) t->end();
    if (!ok) { errno = EREMOTEIO; return -1; }
    return static_cast<ssize_t>(n);
}

// ---- register-file target ---------------------------------------------------

bool RegisterTarget::write(const uint8_t* data, size_t len) {
    if (nak) return false;
    if (len == 0) return true;
    // The first byte sets the index and the rest fill consecutive registers: 10 AA BB (hex) stores
    // AA at 10 and BB at 11 and leaves the index at 12. A single byte only moves the index, which
    // prepares a read. The index is 8 bits wide and wraps from 255 to 0.
    index = data[0];
    for (size_t i = 1; i < len; ++i) onWrite(index++, data[i]);
    return true;
}

bool RegisterTarget::read(uint8_t* data, size_t len) {
    if (nak) return false;
    for (size_t i = 0; i < len; ++i) data[i] = onRead(index++);
    return true;
}

}  // namespace sim
