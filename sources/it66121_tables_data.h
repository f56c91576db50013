// Register tables of the HDMI transmitter, transcribed mechanically
// from the chip's register-table listing (rows {register, mask, value}).
// Rows of each table without its end row.
#pragma once

namespace it66121 {

// These counts leave out the all-zero end row, hence the + 1 in each array bound below. A count
// must change together with the rows of its table.
constexpr int HDMITX_Init_Table_ROWS = 34;
constexpr int HDMITX_DefaultVideo_Table_ROWS = 26;
constexpr int HDMITX_SetHDMI_Table_ROWS = 3;
constexpr int HDMITX_SetDVI_Table_ROWS = 6;
constexpr int HDMITX_DefaultAVIInfo_Table_ROWS = 17;
constexpr int HDMITX_DeaultAudioInfo_Table_ROWS = 9;
constexpr int HDMITX_Aud_CHStatus_LPCM_20bit_48Khz_ROWS = 11;
constexpr int HDMITX_AUD_SPDIF_2ch_24bit_ROWS = 9;
constexpr int HDMITX_PwrOn_Table_ROWS = 9;
constexpr int HDMITX_PwrDown_Table_ROWS = 10;

// structRegSetEntry comes from it66121_tables.h, which includes this header at its end, after the
// type is declared. In a definition with these bounds, too many rows fail to compile, while
// missing ones are filled with zeros and so read as the end of the table.
extern const structRegSetEntry HDMITX_Init_Table[HDMITX_Init_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_DefaultVideo_Table[HDMITX_DefaultVideo_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_SetHDMI_Table[HDMITX_SetHDMI_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_SetDVI_Table[HDMITX_SetDVI_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_DefaultAVIInfo_Table[HDMITX_DefaultAVIInfo_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_DeaultAudioInfo_Table[HDMITX_DeaultAudioInfo_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_Aud_CHStatus_LPCM_20bit_48Khz[HDMITX_Aud_CHStatus_LPCM_20bit_48Khz_ROWS + 1];
extern const structRegSetEntry HDMITX_AUD_SPDIF_2ch_24bit[HDMITX_AUD_SPDIF_2ch_24bit_ROWS + 1];
extern const structRegSetEntry HDMITX_PwrOn_Table[HDMITX_PwrOn_Table_ROWS + 1];
extern const structRegSetEntry HDMITX_PwrDown_Table[HDMITX_PwrDown_Table_ROWS + 1];

}  // namespace it66121
