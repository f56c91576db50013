// CEC of the iTE6805 receivers, feature layer: the answers to a source's
// basic queries, chosen from a table by the received opcode.
#pragma once

#include <cstdint>

#include "iTE6805_CEC_SYS.h"

namespace ite6805cecop {
constexpr uint8_t FEATURE_ABORT = 0x00;
constexpr uint8_t RECORD_TV_SCREEN = 0x0F;
constexpr uint8_t DECK_CONTROL = 0x42;
constexpr uint8_t GIVE_OSD_NAME = 0x46;
constexpr uint8_t SET_OSD_NAME = 0x47;
constexpr uint8_t ACTIVE_SOURCE = 0x82;
constexpr uint8_t GIVE_PHYSICAL_ADDRESS = 0x83;
constexpr uint8_t REPORT_PHYSICAL_ADDRESS = 0x84;
constexpr uint8_t REQUEST_ACTIVE_SOURCE = 0x85;
constexpr uint8_t DEVICE_VENDOR_ID = 0x87;
constexpr uint8_t GIVE_DEVICE_VENDOR_ID = 0x8C;
constexpr uint8_t GIVE_DEVICE_POWER_STATUS = 0x8F;
constexpr uint8_t REPORT_POWER_STATUS = 0x90;
constexpr uint8_t CEC_VERSION = 0x9E;
constexpr uint8_t GET_CEC_VERSION = 0x9F;
constexpr uint8_t ABORT = 0xFF;
constexpr uint8_t ABORT_REFUSED = 4;
}  // namespace ite6805cecop

class ite6805_cec_feture : public ite6805_layer {
public:
    explicit ite6805_cec_feture(ite6805_sys* sys) : ite6805_layer(sys) {}

    uint8_t PowerStatus = 0;   // reported power status: on

    // Answers the frame when its opcode is in the reply table.
    void iTE6805_CEC_CMD_Feature_decode(const CEC_FRAME* frame, unsigned char dev);

    // Reply builders: fill TxFrame (after INIT_CMD) and send it.
    void iTE6805_CEC_MSG_Reply_Feture_Abort(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_SET_OSD_NAME(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_Future_Report_PA(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_ACTIVE_SOURCE(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_Device_VenderID(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_REPORT_POWER_STATUS(const CEC_FRAME* rx, unsigned char dev);
    void iTE6805_CEC_MSG_Reply_CEC_Version(const CEC_FRAME* rx, unsigned char dev);

private:
    // Sets opcode and operands of TxFrame (length 2 + count) and fires it.
    void send(uint8_t opcode, const uint8_t* operands, uint8_t count, unsigned char dev);
};
