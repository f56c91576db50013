// Register tables and colour-space matrices of the SDI path's HDMI
// transmitter.
//
// A table is a run of {register, mask, value} rows closed by an all-zero row:
//   mask 0xFF          write value
//   other non-zero     set the masked bits to value (read-modify-write)
//   {n, 0x00, 0x00}    wait n milliseconds (n not 0)
//   {0x00, 0x00, 0x00} end of the table
// Register 0x0F bit 0 selects register bank 0 or 1.
#pragma once

#include <cstdint>

struct structRegSetEntry {
    uint8_t reg;
    uint8_t mask;
    uint8_t value;
};

namespace it66121 {

// The protected-register block of the start-up table is opened by two key
// writes to register 0xF8 and closed by writing 0xFF there. The key and the
// two settings made inside the block belong to the chip's documentation,
// which this program does not carry: the values below are neutral
// placeholders (a zero key leaves the block closed on a chip that expects
// another key; inside it only bit 0 of 0x20 and 0x37 is cleared, as the
// table's own last row does for 0x20). Replace them together.
constexpr uint8_t IT66121_PROTECT_KEY1 = 0x00;
constexpr uint8_t IT66121_PROTECT_KEY2 = 0x00;
constexpr uint8_t IT66121_PROTECT_LOCK = 0xFF;
constexpr uint8_t IT66121_PROT_20_MASK = 0x01;
constexpr uint8_t IT66121_PROT_20_OPEN = 0x00;
constexpr uint8_t IT66121_PROT_20_CLOSE = 0x00;
constexpr uint8_t IT66121_PROT_37_MASK = 0x01;
constexpr uint8_t IT66121_PROT_37_VALUE = 0x00;

// Audio tables that no start-up step loads. Their rows follow the chip's
// documentation, which is not at hand; they are neutral:
// HDMITX_DefaultAudio_Table holds the audio in reset with every channel off;
// HDMITX_AUD_I2S_2ch_24bit is the S/PDIF table with the S/PDIF selection bits
// (0xE0 bit 4, 0xE3 bit 4) cleared.
constexpr int HDMITX_DefaultAudio_Table_ROWS = 3;
constexpr int HDMITX_AUD_I2S_2ch_24bit_ROWS = 9;
extern const structRegSetEntry HDMITX_DefaultAudio_Table[HDMITX_DefaultAudio_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_AUD_I2S_2ch_24bit[HDMITX_AUD_I2S_2ch_24bit_ROWS + 1];

// ---- colour-space conversion matrices (registers 0x73 to 0x87) ----
// Byte 0 luma offset, byte 1 chroma offset, byte 2 RGB offset, then nine
// coefficients of 14-bit two's complement, low byte first, 1.0 = 0x800, row
// by row. Channels run G/Y, R/Cr, B/Cb for rows (outputs) and columns
// (inputs) alike, as in the start-up table's matrix. The matrices are worked
// out from the BT.601 and BT.709 luma weights; "16_235" is the limited-range
// side (YCbCr input of a YUV-to-RGB matrix, YCbCr output of an RGB-to-YUV
// one), RGB is always 0-255.
constexpr int CSC_MATRIX_BYTES = 21;
constexpr int CSC_COEFF_ONE = 0x800;
struct CscMatrix {
    uint8_t b[CSC_MATRIX_BYTES];
};

extern const CscMatrix bCSCMtx_YUV2RGB_ITU709_0_255;
extern const CscMatrix bCSCMtx_YUV2RGB_ITU709_16_235;
extern const CscMatrix bCSCMtx_YUV2RGB_ITU601_0_255;
extern const CscMatrix bCSCMtx_YUV2RGB_ITU601_16_235;
extern const CscMatrix bCSCMtx_RGB2YUV_ITU709_0_255;
extern const CscMatrix bCSCMtx_RGB2YUV_ITU709_16_235;
extern const CscMatrix bCSCMtx_RGB2YUV_ITU601_0_255;
extern const CscMatrix bCSCMtx_RGB2YUV_ITU601_16_235;

// Coefficient at row r, column c of a matrix (as a signed fixed-point number).
int cscCoefficient(const CscMatrix& m, int row, int col);

}  // namespace it66121

#include "it66121_tables_data.h"
