// Building blocks of the simulated board: an SPI device node, an I2C bus with
// targets by address, and fault switches shared by all models.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

namespace sim {

// Faults every model understands.
struct Faults {
    std::atomic<bool> absent{false};   // open() fails with ENODEV
    std::atomic<bool> ioError{false};  // every transfer fails with EIO
};

// A /dev/spidevB.C node. Decodes SPI_IOC_MESSAGE and the mode/bits/speed
// ioctls, traces every transfer and hands each to the model.
class SpiDevice : public pf::Device {
public:
    explicit SpiDevice(std::string devPath) : path_(std::move(devPath)) {}
    const std::string& devPath() const { return path_; }

    int onOpen(int flags) override;
    int ioctl(unsigned long request, void* arg) override;
    bool seekable() const override { return false; }

    // One transfer of `len` bytes; rx is null for a write-only transfer.
    // `csChange` is the transfer's cs_change flag; the chip select is
    // released after the last transfer of a message either way.
    virtual void transfer(const uint8_t* tx, uint8_t* rx, size_t len, uint32_t speedHz) = 0;
    // Chip select released at the end of a message.
    virtual void endMessage() {}

    Faults faults;
    uint8_t mode = 0;
    uint8_t bits = 8;
    uint32_t maxSpeed = 0;

protected:
    std::mutex mutex_;   // one message at a time
    std::string path_;
};

// One chip on an I2C bus. Return false for a NAK.
class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    virtual bool write(const uint8_t* data, size_t len) = 0;
    virtual bool read(uint8_t* data, size_t len) = 0;
    // Start of a combined transaction (repeated starts follow within it).
    virtual void begin() {}
    virtual void end() {}
};

// /dev/i2c-N: decodes I2C_RDWR, I2C_SLAVE and plain read/write, routes each
// message by its 7-bit address and traces it ("w"/"r", address first).
// A message to an address with no target, or one the target refuses, fails
// the whole transfer with EREMOTEIO as the kernel does on a NAK.
class I2cBus : public pf::Device {
public:
    explicit I2cBus(std::string devPath) : path_(std::move(devPath)) {}
    const std::string& devPath() const { return path_; }

    int onOpen(int flags) override;
    int ioctl(unsigned long request, void* arg) override;
    ssize_t pread(void* buf, size_t n, off_t off) override;
    ssize_t pwrite(const void* buf, size_t n, off_t off) override;
    bool seekable() const override { return false; }

    void attachTarget(uint8_t addr7, std::shared_ptr<I2cTarget> target);
    void detachTarget(uint8_t addr7);
    // Route an address through a routing rule (multiplexers): the default
    // looks the address up in the attached targets.
    virtual std::shared_ptr<I2cTarget> route(uint8_t addr7);

    Faults faults;
    // Bus clock: in real time a transfer takes as long as it would on the
    // wire (9 clocks a byte, address included), so polling loops run at the
    // device's pace; under the virtual clock transfers take no time.
    uint32_t busHz = 100000;

protected:
    bool message(uint8_t addr, bool isRead, uint8_t* buf, size_t len);
    void busTime(size_t bytes) const;
    std::mutex mutex_;
    std::string path_;
    std::map<uint8_t, std::shared_ptr<I2cTarget>> targets_;
    uint8_t slaveAddr_ = 0;
};

// A target with a plain byte register file addressed by a one-byte index that
// auto-increments (EEPROMs, simple chips). Subclasses may hook accesses.
class RegisterTarget : public I2cTarget {
public:
    explicit RegisterTarget(size_t size = 256) : regs(size, 0) {}
    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;
    virtual void onWrite(uint8_t reg, uint8_t value) { regs[reg % regs.size()] = value; }
    virtual uint8_t onRead(uint8_t reg) { return regs[reg % regs.size()]; }

    std::vector<uint8_t> regs;
    uint8_t index = 0;
    std::atomic<bool> nak{false};
};

}  // namespace sim
