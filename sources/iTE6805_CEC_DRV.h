// CEC of the iTE6805 receivers, driver layer: the controller's receive FIFO,
// the per-device receive ring and the transmit frame.
//
// The ring holds whole entries [frame length + 1][header][opcode][operands]
// (an entry of a one-byte polling message is [2][header]). It never fills
// completely, so a full ring is never taken for an empty one, and it accepts
// only frames that fit a CEC_FRAME.
#pragma once

#include <cstdint>

#include "iTE6805_CEC_SYS.h"

class ite6805_cec_drv : public ite6805_layer {
public:
    explicit ite6805_cec_drv(ite6805_sys* sys) : ite6805_layer(sys) {}

    // Clears TxFrame; header := initiator x 16 + destination, length 1.
    void iTE6805_CEC_INIT_CMD(unsigned char initiator, unsigned char destination, unsigned char dev);
    void iTE6805_CEC_Fire_Tx(unsigned char dev);
    // Queues the frame whose controller header is given; 1 done (also for a
    // skipped frame), 0 queue full (the header stays pending).
    unsigned char iTE6805_CEC_RX_CMD_Push(const unsigned char* header, unsigned char dev);
    // 1 and a frame in RxFrame, 0 when none can be taken.
    unsigned char iTE6805_CEC_RX_CMD_Pull(unsigned char dev);
    void iTE6805_CEC_Reset_RX_FIFO(unsigned char dev);
    // Transmit result (0x54 bits 1:0): 1 -> 1, 2 -> 2, others -> 0.
    unsigned char iTE6805_CEC_Get_TxFailStatus(unsigned char dev);
    // 1 when RxFrame is a polling message (header only).
    unsigned char iTE6805_CEC_Check_IsPollingMsg(unsigned char dev);
    // 1 when no transmission is running (start bits clear).
    unsigned char iTE6805_CEC_Check_Fire_Ready(unsigned char dev);
    void iTE6805_CEC_Clear_INT(unsigned char dev);

    // Bytes queued in the ring.
    unsigned queued(unsigned char dev);

private:
    CEC_RECORD& rec(unsigned char dev);
};
