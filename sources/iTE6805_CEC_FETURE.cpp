/*
 * Turns a received CEC query into its reply. The decoder looks the opcode up in kReplies and calls
 * the builder found there, which addresses the outgoing frame through INIT_CMD, prepares its
 * operands and passes them to send. send completes the device's TxFrame and starts the
 * transmission, so a reply is under way before the decoder returns. Addresses come from the
 * per-device CEC record, which has to be initialised first.
 */
#include "iTE6805_CEC_FETURE.h"

#include "iTE6805_CEC_DRV.h"

using namespace ite6805cecop;

namespace {
// What each handled opcode is answered with.
struct CecReply {
    uint8_t opcode;
    void (ite6805_cec_feture::*build)(const CEC_FRAME*, unsigned char);
};
// Each opcode appears once, so the order of the rows does not matter. A new row needs a builder
// with the same two parameters, which is why builders that ignore the received frame still take
// it.
const CecReply kReplies[] = {
    {RECORD_TV_SCREEN, &ite6805_cec_feture::iTE6805_CEC_MSG_Reply_Feture_Abort},
    {DECK_CONTROL, &ite6805_cec_feture::iTE6805_CEC_MSG_Reply_Feture_Abort},
    {ABORT, &ite6805_cec_feture::iTE6805_CEC_MSG_Reply_Feture_Abort},
    {GIVE_OSD_NAME, &ite6805_cec_feture::iTE6805_CEC_MSG_SET_OSD_NAME},
    {GIVE_PHYSICAL_ADDRESS, &ite6805_cec_feture::iTE6805_CEC_MSG_Future_Report_PA},
    {REQUEST_ACTIVE_SOURCE, &ite6805_cec_feture::iTE6805_CEC_MSG_ACTIVE_SOURCE},
    {GIVE_DEVICE_VENDOR_ID, &ite6805_cec_feture::iTE6805_CEC_MSG_Device_VenderID},
    {GIVE_DEVICE_POWER_STATUS, &ite6805_cec_feture::iTE6805_CEC_MSG_REPORT_POWER_STATUS},
    {GET_CEC_VERSION, &ite6805_cec_feture::iTE6805_CEC_MSG_Reply_CEC_Version},
};
constexpr uint8_t OSD_NAME[] = {0x68, 0x05};
constexpr uint8_t CEC_VERSION_CODE = 0x06;
constexpr uint8_t DEVICE_TYPE_TV = 0;
}  // namespace

// An opcode without a row is ignored without a FEATURE_ABORT; the opcodes that are to be refused
// have rows of their own.
void ite6805_cec_feture::iTE6805_CEC_CMD_Feature_decode(const CEC_FRAME* frame, unsigned char dev) {
    for (const CecReply& r : kReplies) {
        if (r.opcode == frame->opcode) {
            (this->*r.build)(frame, dev);
            return;
        }
    }
}

// The header is not touched here, so INIT_CMD must already have written it. Callers keep count
// within the 16 operand bytes, because the length is computed from count and not from the bytes
// copied.
void ite6805_cec_feture::send(uint8_t opcode, const uint8_t* operands, uint8_t count, unsigned char dev) {
    CEC_FRAME& f = sys_->p_cec_sys->rec[dev].TxFrame;
    f.opcode = opcode;
    for (uint8_t i = 0; i < count && i < sizeof(f.operand); ++i) f.operand[i] = operands[i];
    // The 2 stands for header and opcode: a FEATURE_ABORT with two operands is 4 bytes long.
    f.size = static_cast<uint8_t>(2 + count);
    sys_->p_cec_sys->iTE6805_CEC_CMD_Ready_To_Fire(dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_Reply_Feture_Abort(const CEC_FRAME* rx, unsigned char dev) {
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(sys_->p_cec_sys->rec[dev].LogicalAddress, rx->initiator, dev);
    // The refused opcode goes first, then the reason: DECK_CONTROL is answered with operands 0x42,
    // 0x04.
    const uint8_t ops[] = {rx->opcode, ABORT_REFUSED};
    send(FEATURE_ABORT, ops, sizeof(ops), dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_SET_OSD_NAME(const CEC_FRAME* rx, unsigned char dev) {
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(sys_->p_cec_sys->rec[dev].LogicalAddress, rx->initiator, dev);
    send(SET_OSD_NAME, OSD_NAME, sizeof(OSD_NAME), dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_Future_Report_PA(const CEC_FRAME*, unsigned char dev) {
    const CEC_RECORD& r = sys_->p_cec_sys->rec[dev];
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(r.LogicalAddress, CEC_BROADCAST, dev);
    // The record keeps the low byte first while CEC sends the high byte first, so a stored {0x00,
    // 0x10} goes out as 0x10, 0x00.
    const uint8_t ops[] = {r.PhysicalAddress[1], r.PhysicalAddress[0], DEVICE_TYPE_TV};
    send(REPORT_PHYSICAL_ADDRESS, ops, sizeof(ops), dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_ACTIVE_SOURCE(const CEC_FRAME*, unsigned char dev) {
    const CEC_RECORD& r = sys_->p_cec_sys->rec[dev];
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(r.LogicalAddress, CEC_BROADCAST, dev);
    const uint8_t ops[] = {r.PhysicalAddress[1], r.PhysicalAddress[0]};
    send(ACTIVE_SOURCE, ops, sizeof(ops), dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_Device_VenderID(const CEC_FRAME*, unsigned char dev) {
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(sys_->p_cec_sys->rec[dev].LogicalAddress, CEC_BROADCAST, dev);
    const uint8_t ops[] = {0x00, 0x00, 0x00};
    send(DEVICE_VENDOR_ID, ops, sizeof(ops), dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_REPORT_POWER_STATUS(const CEC_FRAME* rx, unsigned char dev) {
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(sys_->p_cec_sys->rec[dev].LogicalAddress, rx->initiator, dev);
    // The operand is read from the public member at this moment, so a change to PowerStatus shows
    // in the next reply.
    send(REPORT_POWER_STATUS, &PowerStatus, 1, dev);
}

void ite6805_cec_feture::iTE6805_CEC_MSG_Reply_CEC_Version(const CEC_FRAME* rx, unsigned char dev) {
    sys_->p_cec_drv->iTE6805_CEC_INIT_CMD(sys_->p_cec_sys->rec[dev].LogicalAddress, rx->initiator, dev);
    send(CEC_VERSION, &CEC_VERSION_CODE, 1, dev);
}
