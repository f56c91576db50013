/*
 * Packs eight colour matrices into 21-byte register images from two pairs of luma weights and
 * defines two audio register tables. yuvToRgb and rgbToYuv write three offsets and then nine
 * coefficients through putCoefficient, and cscCoefficient reads the same layout back, so both must
 * agree on the byte position 3 + 2 * (row * 3 + col). The builders are constexpr, so the matrices
 * are constants that need no start-up order.
 */
#include "it66121_tables.h"

namespace it66121 {

const structRegSetEntry HDMITX_DefaultAudio_Table[HDMITX_DefaultAudio_Table_ROWS + 1] = {
    {0x0F, 0x11, 0x00},   // bank 0
    {0x04, 0x14, 0x14},   // audio held in reset
    {0xE0, 0x0F, 0x00},   // every audio channel off
    {0x00, 0x00, 0x00},
};

// Bit 2 of register 0x04 is set before 0xE0 to 0xE5 are written and cleared by the last row, so
// the row order matters.
const structRegSetEntry HDMITX_AUD_I2S_2ch_24bit[HDMITX_AUD_I2S_2ch_24bit_ROWS + 1] = {
    {0x0F, 0x11, 0x00},
    {0x04, 0x14, 0x04},
    {0xE0, 0xFF, 0xC1},
    {0xE1, 0xFF, 0x01},
    {0xE2, 0xFF, 0xE4},
    {0xE3, 0xFF, 0x00},
    {0xE4, 0xFF, 0x00},
    {0xE5, 0xFF, 0x00},
    {0x04, 0x14, 0x00},
    {0x00, 0x00, 0x00},
};

// ---- colour-space matrices, worked out from the luma weights ----

namespace {

struct LumaWeights {
    double kr, kb;
};
constexpr LumaWeights kBT601{0.299, 0.114};
constexpr LumaWeights kBT709{0.2126, 0.0722};

// Limited range: luma 16-235 (219 steps), chroma 16-240 (224 steps).
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;
constexpr uint8_t kLumaOffset = 16;
constexpr uint8_t kChromaOffset = 128;

enum Channel { CH_GY = 0, CH_RCR = 1, CH_BCB = 2 };

constexpr long roundHalfAway(double x) { return x >= 0 ? long(x + 0.5) : -long(-x + 0.5); }

// Rounds c * 2048 and keeps 14 bits, low byte first. 255/219 = 1.1644 gives 2385 = 0x0951, stored
// as 51 09; -0.7141 gives -1463, which the mask turns into 0x3A49. Values outside -4 to just under
// 4 would wrap.
constexpr void putCoefficient(CscMatrix& m, int row, int col, double c) {
    const unsigned long v = static_cast<unsigned long>(roundHalfAway(c * CSC_COEFF_ONE)) & 0x3FFFu;
    const int at = 3 + 2 * (row * 3 + col);
    m.b[at] = static_cast<uint8_t>(v & 0xFF);
    m.b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The green row is the luma equation solved for G, hence the division by kg. Limited range divides
// luma by 219/255 and chroma by 224/255 to stretch them to full scale.
constexpr CscMatrix yuvToRgb(LumaWeights w, bool limited) {
    const double kg = 1.0 - w.kr - w.kb;
    const double sy = limited ? 1.0 / kLumaScale : 1.0;
    const double sc = limited ? 1.0 / kChromaScale : 1.0;
    CscMatrix m{};
    m.b[0] = limited ? kLumaOffset : 0;
    m.b[1] = kChromaOffset;
    m.b[2] = 0;
    putCoefficient(m, CH_GY, CH_GY, sy);
    putCoefficient(m, CH_GY, CH_RCR, -sc * 2.0 * w.kr * (1.0 - w.kr) / kg);
    putCoefficient(m, CH_GY, CH_BCB, -sc * 2.0 * w.kb * (1.0 - w.kb) / kg);
    putCoefficient(m, CH_RCR, CH_GY, sy);
    putCoefficient(m, CH_RCR, CH_RCR, sc * 2.0 * (1.0 - w.kr));
    putCoefficient(m, CH_RCR, CH_BCB, 0.0);
    putCoefficient(m, CH_BCB, CH_GY, sy);
    putCoefficient(m, CH_BCB, CH_RCR, 0.0);
    putCoefficient(m, CH_BCB, CH_BCB, sc * 2.0 * (1.0 - w.kb));
    return m;
}

// Inverse direction of yuvToRgb: the limited scales multiply here. Each chroma row sums to zero
// before rounding, so a grey input gives no colour difference.
constexpr CscMatrix rgbToYuv(LumaWeights w, bool limited) {
    const double kg = 1.0 - w.kr - w.kb;
    const double sy = limited ? kLumaScale : 1.0;
    const double sc = limited ? kChromaScale : 1.0;
    CscMatrix m{};
    m.b[0] = limited ? kLumaOffset : 0;
    m.b[1] = kChromaOffset;
    m.b[2] = 0;
    // Y = kr R + kg G + kb B
    putCoefficient(m, CH_GY, CH_GY, sy * kg);
    putCoefficient(m, CH_GY, CH_RCR, sy * w.kr);
    putCoefficient(m, CH_GY, CH_BCB, sy * w.kb);
    // Cr = (R - Y) / (2 (1 - kr))
    putCoefficient(m, CH_RCR, CH_GY, -sc * kg / (2.0 * (1.0 - w.kr)));
    putCoefficient(m, CH_RCR, CH_RCR, sc * 0.5);
    putCoefficient(m, CH_RCR, CH_BCB, -sc * w.kb / (2.0 * (1.0 - w.kr)));
    // Cb = (B - Y) / (2 (1 - kb))
    putCoefficient(m, CH_BCB, CH_GY, -sc * kg / (2.0 * (1.0 - w.kb)));
    putCoefficient(m, CH_BCB, CH_RCR, -sc * w.kr / (2.0 * (1.0 - w.kb)));
    putCoefficient(m, CH_BCB, CH_BCB, sc * 0.5);
    return m;
}

}  // namespace

const CscMatrix bCSCMtx_YUV2RGB_ITU709_0_255 = yuvToRgb(kBT709, false);
const CscMatrix bCSCMtx_YUV2RGB_ITU709_16_235 = yuvToRgb(kBT709, true);
const CscMatrix bCSCMtx_YUV2RGB_ITU601_0_255 = yuvToRgb(kBT601, false);
const CscMatrix bCSCMtx_YUV2RGB_ITU601_16_235 = yuvToRgb(kBT601, true);
const CscMatrix bCSCMtx_RGB2YUV_ITU709_0_255 = rgbToYuv(kBT709, false);
const CscMatrix bCSCMtx_RGB2YUV_ITU709_16_235 = rgbToYuv(kBT709, true);
const CscMatrix bCSCMtx_RGB2YUV_ITU601_0_255 = rgbToYuv(kBT601, false);
const CscMatrix bCSCMtx_RGB2YUV_ITU601_16_235 = rgbToYuv(kBT601, true);

// Bit 13 is the sign of the 14-bit number: 0x3A49 has it set and becomes 0x3A49 - 0x4000 = -1463.
// Row and column must be 0 to 2, as neither is checked.
int cscCoefficient(const CscMatrix& m, int row, int col) {
    const int at = 3 + 2 * (row * 3 + col);
    int v = m.b[at] | (m.b[at + 1] << 8);
    return (v & 0x2000) ? v - 0x4000 : v;
}

}  // namespace it66121
