// Register and data tables of the iTE6805 receivers, transcribed by a script
// from the register description: regenerate rather than edit by hand.
#pragma once

#include <cstdint>

// One initialisation step: read-modify-write of reg with mask and value;
// a register of 0xFF ends a table.
struct iTE6805_INI_REG {
    unsigned char ucAddr;
    unsigned char andmask;
    unsigned char ucValue;
};

constexpr unsigned char iTE6805_INI_REG_END = 0xFF;
constexpr int iTE6805_INIT_HDMI_TABLE_SIZE = 133;   // 132 steps and the end mark
extern const iTE6805_INI_REG iTE6805_INIT_HDMI_TABLE[iTE6805_INIT_HDMI_TABLE_SIZE];

// Colour-space matrices written to bank 1 registers 0x70-0x85 in one burst.
constexpr int iTE6805_CSC_BYTES = 22;
struct iTE6805_CSC_Matrix {
    int id;                                  // table number
    const char* name;
    unsigned char bytes[iTE6805_CSC_BYTES];
};
constexpr int iTE6805_CSC_TABLE_COUNT = 3;
extern const iTE6805_CSC_Matrix iTE6805_CSC_TABLES[iTE6805_CSC_TABLE_COUNT];
// The matrix numbered id, or nullptr.
const iTE6805_CSC_Matrix* iTE6805_CSC_Find(int id);

// Equaliser: RS codes stepped per link kind, and the RS code of each DFE row.
constexpr int iTE6805_EQ_TABLE_SIZE = 4;
extern const unsigned char iTE6805_EQ_Table_Hdmi20[iTE6805_EQ_TABLE_SIZE];
extern const unsigned char iTE6805_EQ_Table_Hdmi10[iTE6805_EQ_TABLE_SIZE];
constexpr int iTE6805_RS_VALUE_COUNT = 14;
extern const unsigned char RS_Value[iTE6805_RS_VALUE_COUNT];

// CEC: per opcode, bits 4:0 minimum frame length, bit 7 accepted directly
// addressed, bits 6:5 accepted broadcast; 0 = no restriction of its own.
constexpr int iTE6805_CEC_MSG_SIZE_NONZERO = 75;
extern const unsigned char iTE6805_cec_msg_size[256];

// Audio sampling frequency (kHz, [low, high)) -> IEC 60958 channel-status code.
struct iTE6805_FS_Range {
    unsigned short low;
    unsigned short high;
    unsigned char code;
    const char* name;
};
constexpr int iTE6805_FS_RANGE_COUNT = 14;
extern const iTE6805_FS_Range iTE6805_FS_RANGES[iTE6805_FS_RANGE_COUNT];

