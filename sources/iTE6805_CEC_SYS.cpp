/*
 * Runs the CEC controller of each receiver. The interrupt handler turns status bits into state
 * changes; the receive state moves frames from the controller into the device's ring, takes them
 * out one by one, checks them and hands the accepted ones to the feature layer. A reply comes back
 * through Ready_To_Fire, inside the same interrupt call. All of this shares rec[dev], which
 * iTE6805_CEC_INIT clears and which no lock here protects.
 */
#include "iTE6805_CEC_SYS.h"

#include <cstring>

#include "iTE6805_CEC_DRV.h"
#include "iTE6805_CEC_FETURE.h"
#include "iTE6805_DRV.h"

using namespace ite6805cec;

namespace {
// Push / drain rounds of one receive interrupt: frames that did not fit the
// ring are queued again once the drain has made room.
constexpr unsigned RECEIVE_ROUNDS = 8;
// Refills of the ring from the controller within one push.
constexpr unsigned PUSH_ROUNDS = 16;
constexpr uint8_t FRAME_MIN = 2;
constexpr uint8_t FRAME_MAX = 16;
}  // namespace

ite6805_cec_sys::ite6805_cec_sys(ite6805_sys* sys) : ite6805_layer(sys) { std::memset(rec, 0, sizeof(rec)); }

void ite6805_cec_sys::iTE6805_CEC_INIT(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    data(dev).STATECEC = STATECEC_Idle;
    CEC_RECORD& r = rec[dev];
    r.LogicalAddress = 0;
    r.PhysicalAddress[0] = r.PhysicalAddress[1] = 0;
    r.RxRead = r.RxWrite = 0;
    std::memset(r.RxPending, 0, sizeof(r.RxPending));
    r.RxPendingValid = 0;
    r.RxHold = 0;

    io.cecwr_6805(CTRL, 0x4C, dev);
    io.cecwr_6805(CTRL, 0x48, dev);
    io.cecwr_6805(CTRL09, 0x60, dev);
    io.cecwr_6805(CTRL0B, 0x14, dev);
    // The time unit is computed by iTE6805_OCLK_Cal, so the clock calibration has to run before
    // this; until then the value is 0.
    io.cecwr_6805(TIMEUNIT, sys_->p_drv->CEC_timeunit[dev], dev);
    io.cecset_6805(CTRL, 0x04, 0x00, dev);
    io.cecset_6805(CTRL09, 0x02, 0x00, dev);
    io.cecwr_6805(CTRL06, 0x00, dev);
    io.cecset_6805(CTRL, 0x01, 0x01, dev);
    sys_->p_cec_drv->iTE6805_CEC_Reset_RX_FIFO(dev);
    io.cecwr_6805(CTRL22, 0x00, dev);
    io.cecwr_6805(CTRL0A, 0x03, dev);
    io.cecset_6805(CTRL0A, 0x40, 0x40, dev);
}

void ite6805_cec_sys::iTE6805_hdmirx_CEC_irq(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    unsigned char v = io.cecrd_6805(INT_STATUS, dev);
    // Writing back exactly the bits that were read clears those events and leaves one that arrives
    // in between pending.
    io.cecwr_6805(INT_STATUS, v, dev);
    // Several bits can be set at once, so each group is tested. The transmit result is fetched
    // before receiving, because a received query may start a new transmission.
    if (v & 0x20) iTE6805_CEC_chg(STATECEC_TXDone, dev);
    if (v & 0x08) iTE6805_CEC_chg(STATECEC_TXInt, dev);
    if (v & 0x14) iTE6805_CEC_chg(STATECEC_RXCheck, dev);
    // The FIFO reset comes last, after the receive step has had its chance to take out waiting
    // frames.
    if (v & 0xC0) sys_->p_cec_drv->iTE6805_CEC_Reset_RX_FIFO(dev);
}

void ite6805_cec_sys::iTE6805_CEC_chg(STATECEC_Type state, unsigned char dev) {
    data(dev).STATECEC = state;
    switch (state) {
    case STATECEC_RXCheck:
        receive(dev);
        break;
    case STATECEC_TXDone:
    case STATECEC_TXInt:
        // A transmission is not retried; the result is kept for inspection.
        rec[dev].TxResult = sys_->p_cec_drv->iTE6805_CEC_Get_TxFailStatus(dev);
        break;
    default:
        break;
    }
}

void ite6805_cec_sys::receive(unsigned char dev) {
    CEC_RECORD& r = rec[dev];
    ite6805_cec_drv& drv = *sys_->p_cec_drv;
    // Another round is needed only if the ring filled up; the limit keeps a busy bus from holding
    // the interrupt forever.
    for (unsigned round = 0; round < RECEIVE_ROUNDS; ++round) {
        unsigned char full = iTE6805_CEC_CMD_Push_To_Queue_Handler(dev);
        // RxFrame is reused by the next pull, so each frame is checked and answered before the
        // loop goes on.
        while (drv.iTE6805_CEC_RX_CMD_Pull(dev)) {
            if (iTE6805_CEC_CMD_Check(&r.RxFrame, dev))
                sys_->p_cec_feture->iTE6805_CEC_CMD_Feature_decode(&r.RxFrame, dev);
        }
        if (!full) break;
    }
    // The drain took every whole entry; what is left is a damaged entry.
    r.RxRead = r.RxWrite = 0;
}

unsigned char ite6805_cec_sys::iTE6805_CEC_CMD_Push_To_Queue_Handler(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    ite6805_cec_drv& drv = *sys_->p_cec_drv;
    CEC_RECORD& r = rec[dev];
    unsigned char st[3];
    // The burst starts at RX_STATUS, so st[1] is the next register, RX_COUNT, with the number of
    // waiting frames in its low four bits.
    io.cecbrd_it6805(RX_STATUS, 3, st, dev);
    for (unsigned round = 0; round < PUSH_ROUNDS; ++round) {
        if (st[0] & RX_STATUS_ERRORS) {
            drv.iTE6805_CEC_Reset_RX_FIFO(dev);
            return 0;
        }
        // A header left over from an earlier full ring goes in first, which keeps the frames in
        // order.
        if (r.RxPendingValid && !drv.iTE6805_CEC_RX_CMD_Push(r.RxPending, dev)) return 1;
        unsigned waiting = st[1] & 0x0F;
        for (unsigned i = 0; i < waiting; ++i) {
            io.cecbrd_it6805(RX_HEADER, 3, r.RxPending, dev);
            // Marked before the push, so that a push that fails leaves the header to be queued on
            // the next call.
            r.RxPendingValid = 1;
            if (!drv.iTE6805_CEC_RX_CMD_Push(r.RxPending, dev)) return 1;
        }
        // Frames may have arrived during the copying, so the count is read again until it is zero
        // or the rounds run out.
        io.cecbrd_it6805(RX_STATUS, 2, st, dev);
        if (!(st[1] & 0x0F)) return 0;
    }
    return 0;
}

unsigned char ite6805_cec_sys::iTE6805_CEC_CMD_Check(const CEC_FRAME* frame, unsigned char dev) {
    const CEC_RECORD& r = rec[dev];
    // The low five bits are the minimum length, bit 7 admits directed frames and bits 6 and 5
    // broadcast ones. With 0x84 a directed frame needs 4 bytes and a broadcast is dropped; an
    // entry of 0 applies just the general limits.
    unsigned char e = iTE6805_cec_msg_size[frame->opcode];
    bool lengthOk = frame->size >= FRAME_MIN && frame->size <= FRAME_MAX && frame->size >= (e & 0x1F);
    // A frame that carries the device's own address as initiator is dropped, so it never answers
    // itself.
    if (frame->initiator != CEC_BROADCAST && frame->initiator == r.LogicalAddress) return 0;
    if (frame->destination != CEC_BROADCAST) {
        if (frame->destination != r.LogicalAddress) return 0;
        return ((e == 0 || (e & 0x80)) && lengthOk) ? 1 : 0;
    }
    return ((e == 0 || (e & 0x60)) && lengthOk) ? 1 : 0;
}

void ite6805_cec_sys::iTE6805_CEC_CMD_Ready_To_Fire(unsigned char dev) {
    ite6805_i2c_rdwr& io = *sys_->p_i2c_rdwr;
    CEC_RECORD& r = rec[dev];
    io.cecwr_6805(TX_LENGTH, r.TxFrame.size, dev);
    // The burst runs from header through opcode into operand, so these members must stay adjacent
    // and in this order in CEC_FRAME. Length and data are written before the transmission is
    // fired.
    io.cecbwr_it6805(TX_FRAME, r.TxFrame.size, &r.TxFrame.header, dev);
    r.TxRetry = 0;
    sys_->p_cec_drv->iTE6805_CEC_Fire_Tx(dev);
}
