/*
 * Moves received CEC frames from the controller into a byte ring per device, unpacks them one at a
 * time into RxFrame, and starts transmissions. Push advances only RxWrite and Pull advances only
 * RxRead, both in the CEC_RECORD chosen by dev. When sending, INIT_CMD comes before the rest of
 * TxFrame is filled, since it clears the frame; Fire_Tx only writes the control register and does
 * not copy TxFrame to the chip.
 */
#include "iTE6805_CEC_DRV.h"

#include <cstring>

using namespace ite6805cec;

CEC_RECORD& ite6805_cec_drv::rec(unsigned char dev) { return sys_->p_cec_sys->rec[dev]; }

void ite6805_cec_drv::iTE6805_CEC_INIT_CMD(unsigned char initiator, unsigned char destination, unsigned char dev) {
    CEC_FRAME& f = rec(dev).TxFrame;
    std::memset(&f, 0, sizeof(f));
    f.header = static_cast<uint8_t>((initiator << 4) | (destination & 0x0F));
    f.size = 1;
}

void ite6805_cec_drv::iTE6805_CEC_Fire_Tx(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    // The two values differ only in bit 7, so the order matters: 0x08 first, 0x88 last.
    io.cecset_6805(CTRL, FIRE_MASK, 0x08, dev);
    io.cecset_6805(CTRL, FIRE_MASK, 0x88, dev);
}

unsigned ite6805_cec_drv::queued(unsigned char dev) {
    const CEC_RECORD& r = rec(dev);
    // Adding the ring size first keeps the difference from going below zero after a wrap: with
    // RxRead 5 bytes before the end and RxWrite at 3, the result is 8.
    return (r.RxWrite + CEC_RX_QUEUE_SIZE - r.RxRead) % CEC_RX_QUEUE_SIZE;
}

unsigned char ite6805_cec_drv::iTE6805_CEC_RX_CMD_Push(const unsigned char* header, unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    CEC_RECORD& r = rec(dev);
    unsigned char lenByte = header[2];
    unsigned n = lenByte & LEN_MASK;
    if ((lenByte & LEN_SKIP) || n == 0) {
        r.RxPendingValid = 0;
        return 1;
    }
    if (n > CEC_FRAME_MAX) {
        // Cannot be a valid message: its operands are taken off the data port
        // so that the next frame's bytes stay in step, and it is dropped.
        unsigned char sink[32];
        // Only n - 2 bytes are read because the CEC header and opcode already came in header[0]
        // and header[1].
        io.cecbrd_it6805(RX_DATA, static_cast<unsigned char>(n - 2), sink, dev);
        r.RxPendingValid = 0;
        return 1;
    }
    // The entry takes n + 1 bytes; one byte always stays free so that a full
    // ring never reads as empty.
    unsigned freeBytes = CEC_RX_QUEUE_SIZE - 1 - queued(dev);
    // Returns before the ring, the data port or RxPendingValid is touched, so the same header can
    // be pushed again once Pull has made room. A 4-byte frame needs 5 free bytes.
    if (freeBytes < n + 1) return 0;

    unsigned w = r.RxWrite;
    r.RxQueue[w] = static_cast<uint8_t>(n + 1);
    r.RxQueue[(w + 1) % CEC_RX_QUEUE_SIZE] = header[0];
    if (n >= 2) r.RxQueue[(w + 2) % CEC_RX_QUEUE_SIZE] = header[1];
    r.RxPendingValid = 0;
    if (n > 2) {
        unsigned operands = n - 2;
        unsigned start = (w + 3) % CEC_RX_QUEUE_SIZE;
        // A block read needs contiguous memory; operands that would cross the ring's end are
        // fetched byte by byte, with the index wrapped.
        if (start + operands <= CEC_RX_QUEUE_SIZE) {
            io.cecbrd_it6805(RX_DATA, static_cast<unsigned char>(operands), &r.RxQueue[start], dev);
        } else {
            for (unsigned i = 0; i < operands; ++i)
                r.RxQueue[(start + i) % CEC_RX_QUEUE_SIZE] = io.cecrd_6805(RX_DATA, dev);
        }
    }
    // Moved last, so queued() does not count the entry until its bytes are stored.
    r.RxWrite = static_cast<uint8_t>((w + n + 1) % CEC_RX_QUEUE_SIZE);
    return 1;
}

unsigned char ite6805_cec_drv::iTE6805_CEC_RX_CMD_Pull(unsigned char dev) {
    CEC_RECORD& r = rec(dev);
    CEC_FRAME& f = r.RxFrame;
    // Cleared before any check, so a Pull that returns 0 also discards the previous frame.
    std::memset(&f, 0, sizeof(f));
    if (r.RxHold == 1) return 0;
    unsigned used = queued(dev);
    if (used < 2) return 0;
    unsigned entry = r.RxQueue[r.RxRead];
    // An entry is at least [2][header] and at most a whole CEC_FRAME.
    if (entry < 2 || entry > used || entry - 1 > CEC_FRAME_MAX) return 0;
    // The copy runs on past header, so it relies on the members behind it lying in wire order:
    // opcode, then operands.
    uint8_t* dst = &f.header;
    for (unsigned i = 1; i < entry; ++i) dst[i - 1] = r.RxQueue[(r.RxRead + i) % CEC_RX_QUEUE_SIZE];
    r.RxRead = static_cast<uint8_t>((r.RxRead + entry) % CEC_RX_QUEUE_SIZE);
    f.size = static_cast<uint8_t>(entry - 1);
    f.destination = f.header & 0x0F;
    f.initiator = f.header >> 4;
    return 1;
}

// Drops the pending header but leaves the ring alone, so frames already queued can still be
// pulled.
void ite6805_cec_drv::iTE6805_CEC_Reset_RX_FIFO(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    io.cecwr_6805(RX_COUNT, 0x60, dev);
    io.cecwr_6805(RX_COUNT, 0xE0, dev);
    io.cecwr_6805(RX_COUNT, 0x80, dev);
    CEC_RECORD& r = rec(dev);
    std::memset(r.RxPending, 0, sizeof(r.RxPending));
    r.RxPendingValid = 0;
}

unsigned char ite6805_cec_drv::iTE6805_CEC_Get_TxFailStatus(unsigned char dev) {
    unsigned char v = sys_->p_i2c_rdwr->cecrd_6805(TX_RESULT, dev) & 0x03;
    return v == 1 || v == 2 ? v : 0;
}

unsigned char ite6805_cec_drv::iTE6805_CEC_Check_IsPollingMsg(unsigned char dev) {
    return rec(dev).RxFrame.size == 1 ? 1 : 0;
}

unsigned char ite6805_cec_drv::iTE6805_CEC_Check_Fire_Ready(unsigned char dev) {
    return (sys_->p_i2c_rdwr->cecrd_6805(CTRL, dev) & FIRE_MASK) ? 0 : 1;
}

void ite6805_cec_drv::iTE6805_CEC_Clear_INT(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    // Writes back exactly the bits just read, so a flag raised between the two accesses is not
    // among them.
    io.cecwr_6805(INT_STATUS, io.cecrd_6805(INT_STATUS, dev), dev);
}
