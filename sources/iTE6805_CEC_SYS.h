// CEC of the iTE6805 receivers, system layer: initialisation, interrupt
// dispatch, moving received frames from the controller into the per-device
// receive ring, checking them, and starting a transmission. The processor
// is a display with logical address 0 and physical address 0.0.0.0.
#pragma once

#include <cstdint>

#include "iTE6805_I2C_RDWR.h"

// One CEC message as handled here (21 bytes).
struct CEC_FRAME {
    uint8_t size;          // header, opcode and operands, in bytes
    uint8_t header;        // initiator x 16 + destination
    uint8_t opcode;
    uint8_t operand[16];
    uint8_t destination;   // filled for received frames
    uint8_t initiator;
};
static_assert(sizeof(CEC_FRAME) == 21, "CEC_FRAME is 21 bytes");

constexpr uint8_t CEC_BROADCAST = 15;
constexpr unsigned CEC_RX_QUEUE_SIZE = 64;
// Largest frame a CEC_FRAME holds: header, opcode and 16 operands.
constexpr unsigned CEC_FRAME_MAX = 18;

// Controller registers of the CEC block.
namespace ite6805cec {
constexpr unsigned char CTRL06 = 0x06;
constexpr unsigned char CTRL = 0x08;       // bit 0, bit 2; bits 7 and 3 start a transmission
constexpr unsigned char CTRL09 = 0x09;
constexpr unsigned char CTRL0A = 0x0A;
constexpr unsigned char CTRL0B = 0x0B;
constexpr unsigned char TIMEUNIT = 0x0C;
constexpr unsigned char TX_FRAME = 0x10;   // header first
constexpr unsigned char CTRL22 = 0x22;
constexpr unsigned char TX_LENGTH = 0x23;
constexpr unsigned char INT_STATUS = 0x4C; // write 1 to clear
constexpr unsigned char RX_HEADER = 0x4D;  // header, opcode, length byte of the oldest frame
constexpr unsigned char RX_DATA = 0x50;    // receive data port
constexpr unsigned char RX_STATUS = 0x51;  // bits 7, 6, 3, 2: FIFO needs a reset
constexpr unsigned char RX_COUNT = 0x52;   // read: bits 3:0 frames waiting; write: FIFO reset control
constexpr unsigned char TX_RESULT = 0x54;  // bits 1:0

constexpr unsigned char RX_STATUS_ERRORS = 0xCC;
constexpr unsigned char LEN_SKIP = 0x60;   // a length byte with bit 5 or 6 is skipped
constexpr unsigned char LEN_MASK = 0x1F;
constexpr unsigned char FIRE_MASK = 0x88;
}  // namespace ite6805cec

// The per-device CEC record.
struct CEC_RECORD {
    uint8_t LogicalAddress;
    uint8_t PhysicalAddress[2];    // low byte first
    uint8_t RxRead, RxWrite;       // ring indexes into RxQueue
    uint8_t RxQueue[CEC_RX_QUEUE_SIZE];   // entries [frame length + 1][header][opcode][operands]
    uint8_t RxPending[3];          // controller header of a frame still to be queued
    uint8_t RxPendingValid;
    CEC_FRAME RxFrame;
    CEC_FRAME TxFrame;
    uint8_t RxHold;                // 1: nothing is taken from the queue
    uint8_t TxRetry;
    uint8_t TxResult;              // last transmit result: 0, 1 or 2
};

class ite6805_cec_sys : public ite6805_layer {
public:
    explicit ite6805_cec_sys(ite6805_sys* sys);

    CEC_RECORD rec[ITE6805_DEVICES];

    void iTE6805_CEC_INIT(unsigned char dev);
    void iTE6805_hdmirx_CEC_irq(unsigned char dev);
    void iTE6805_CEC_chg(STATECEC_Type state, unsigned char dev);
    // Moves the controller's waiting frames into the ring; 1 when it stopped
    // because the ring was full (frames still wait), else 0.
    unsigned char iTE6805_CEC_CMD_Push_To_Queue_Handler(unsigned char dev);
    // 1 accept, 0 drop.
    unsigned char iTE6805_CEC_CMD_Check(const CEC_FRAME* frame, unsigned char dev);
    void iTE6805_CEC_CMD_Ready_To_Fire(unsigned char dev);

private:
    void receive(unsigned char dev);
};
