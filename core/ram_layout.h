// Layout of the 4096-byte parameter image held by QevRamPara, of the records
// inside it, of the user-mode records and of the parameter file.
//
// The offsets are part of the device's formats: /data/ram_device_info, the
// user-mode files /data/modes/custom_mode<n> and the PC protocol all address
// the image by them. 16-bit values are little-endian; a field is u16 unless
// noted otherwise.
//
// Regions of the image:
//   0x000 - 0x2FF  runtime values, never persisted (only RAM_SOURCE_INFO used)
//   0x300 - 0x37F  device settings, persisted, not part of a user mode
//   0x380 - 0xFFF  RAM_MODE_AREA: persisted and copied into the user modes
#pragma once

#include <cstddef>
#include <cstdint>

// ---- the image as a whole ----
constexpr unsigned RAM_IMAGE_SIZE = 4096;
constexpr unsigned RAM_PERSIST_START = 0x300;                             // first persisted offset
constexpr unsigned RAM_PERSIST_SIZE = RAM_IMAGE_SIZE - RAM_PERSIST_START; // 3328 bytes
constexpr unsigned RAM_MODE_AREA = 0x380;                                 // the user-mode block
constexpr unsigned RAM_MODE_AREA_SIZE = RAM_IMAGE_SIZE - RAM_MODE_AREA;   // 3200 bytes

// ---- runtime region ----
// Measured timing of each input, record k for source id k (RAM_TIMING_ENTRY);
// width, height and refresh all 0 = no signal. Written by the receiver drivers
// under QevRamPara::source_info_mutex.
constexpr unsigned RAM_SOURCE_INFO = 0x100;

// RAM_TIMING_ENTRY: u16 width, u16 height, u16 refresh in Hz.
constexpr unsigned RAM_TIMING_ENTRY_SIZE = 6;
constexpr unsigned RAM_TIMING_WIDTH = 0;
constexpr unsigned RAM_TIMING_HEIGHT = 2;
constexpr unsigned RAM_TIMING_HZ = 4;
constexpr unsigned RAM_SOURCE_COUNT = 6;   // source ids SRC_EXT 0 .. SRC_HDMI4 5

// ---- device settings (persisted, not in a user mode) ----
constexpr unsigned RAM_LANGUAGE = 0x300;        // LANG_CHINESE 0 .. LANG_VIETNAMESE 3
constexpr unsigned RAM_RESERVED_0302 = 0x302;   // no reader; default 100
constexpr unsigned RAM_PANEL_LOCK = 0x304;      // front-panel menu lock 0/1
constexpr unsigned RAM_WIFI_OFF = 0x306;        // u8: 1 = WiFi access point off
constexpr unsigned RAM_TEST_PATTERN = 0x360;    // u8: 0 off, 1..8 patterns; cleared at start
constexpr unsigned RAM_CUR_MODE = 0x362;        // user mode in force 1..16, 0 none; cleared at start
constexpr unsigned RAM_MODE_SAVE_REQ = 0x364;   // PC request to store user mode 1..16; 0 none

// ---- mode block ----
constexpr unsigned RAM_EDID_TABLE = 0x380;      // 6 x RAM_TIMING_ENTRY, EDID timing per input
constexpr unsigned RAM_EDID_TABLE_END = 0x3A4;  // rest of the EDID area up to 0x55F: no reader
constexpr unsigned RAM_SPLICE_MODE = 0x560;     // output splice mode 0..5; cleared at start
constexpr unsigned RAM_LED_WIDTH = 0x562;
constexpr unsigned RAM_LED_HEIGHT = 0x564;
constexpr unsigned RAM_OUT_OFFSET_X = 0x566;    // written by the panel set-up
constexpr unsigned RAM_OUT_OFFSET_Y = 0x568;    // written by the panel set-up
constexpr unsigned RAM_OUT_REPORT = 0x56A;      // 5 x u16: two split factors, width, height, one more
constexpr unsigned RAM_OUT_REPORT_COUNT = 5;
constexpr unsigned RAM_OUT1_RECT = 0x580;       // 4 x u16: x, y, width, height
constexpr unsigned RAM_OUT2_RECT = 0x588;       // 4 x u16: x, y, width, height
constexpr unsigned RAM_RECT_X = 0, RAM_RECT_Y = 2, RAM_RECT_W = 4, RAM_RECT_H = 6;

constexpr unsigned RAM_CROP_TABLE = 0x5C0;      // 40 x RAM_CROP_ENTRY
constexpr unsigned RAM_CROP_COUNT = 40;
constexpr unsigned RAM_CROP_SPARE = 0x750;      // 24 crop-shaped records up to 0x83F: no reader
constexpr unsigned RAM_CROP_SPARE_COUNT = 24;

constexpr unsigned RAM_AUDIO_WIN = 0x840;       // window 0..5 whose audio is output
constexpr unsigned RAM_DBD_MODE = 0x842;        // point-to-point switch 0/1
constexpr unsigned RAM_SCREEN_OFF = 0x844;      // 1 = LED output blanked; cleared at start
constexpr unsigned RAM_SWITCH_MODE = 0x846;     // 0 seamless, 1 fade
constexpr unsigned RAM_OSD_ON = 0x84C;          // 1 = on-screen display on

constexpr unsigned RAM_BRIGHTNESS = 0x880;      // 0..100
constexpr unsigned RAM_CONTRAST = 0x882;        // 0..100
constexpr unsigned RAM_SHARPNESS = 0x884;       // 0..100
constexpr unsigned RAM_SATURATION = 0x886;      // 0..100
constexpr unsigned RAM_COLOR_TEMP = 0x888;      // 4 x u16: preset (0 custom, 1 warm, 2 nature, 3 cool), R, G, B
constexpr unsigned RAM_COLOR_TEMP_PRESET = RAM_COLOR_TEMP;
constexpr unsigned RAM_COLOR_TEMP_R = RAM_COLOR_TEMP + 2;
constexpr unsigned RAM_COLOR_TEMP_G = RAM_COLOR_TEMP + 4;
constexpr unsigned RAM_COLOR_TEMP_B = RAM_COLOR_TEMP + 6;

constexpr unsigned RAM_WIN_PRIORITY = 0x8A0;    // 16 x u16: layer priority of window k
constexpr unsigned RAM_WIN_PRIORITY_COUNT = 16;
constexpr unsigned RAM_RESERVED_08DE = 0x8DE;   // no reader; default 1
constexpr unsigned RAM_WIN_TABLE = 0x8E0;       // 6 x RAM_WIN_ENTRY, window k at 0x8E0 + 26k
constexpr unsigned RAM_WIN_COUNT = 6;
constexpr unsigned RAM_WIN_TABLE_END = RAM_WIN_TABLE + 6 * 26;   // 0x97C
constexpr unsigned RAM_WIN_FADE_TIMES = 0xB00;  // 16 pairs of u16: fade-in, fade-out of window k

// ---- RAM_CROP_ENTRY: one input crop, 10 bytes ----
constexpr unsigned RAM_CROP_ENTRY_SIZE = 10;
constexpr unsigned RAM_CROP_KEY = 0;     // bit 15 in use; bits 8-14 crop id - 1; bits 0-7 source id
constexpr unsigned RAM_CROP_X = 2;
constexpr unsigned RAM_CROP_Y = 4;
constexpr unsigned RAM_CROP_W = 6;
constexpr unsigned RAM_CROP_H = 8;
constexpr uint16_t RAM_CROP_KEY_USED = 0x8000;
constexpr uint16_t RAM_CROP_KEY_ID_MASK = 0x7F00;    // crop id - 1, shifted by 8
constexpr unsigned RAM_CROP_KEY_ID_SHIFT = 8;
constexpr uint16_t RAM_CROP_KEY_SOURCE_MASK = 0x00FF;
constexpr unsigned RAM_CROP_IDS = 40;                // crop ids 1..40 per source

// ---- RAM_WIN_ENTRY: one output window, 26 bytes ----
constexpr unsigned RAM_WIN_ENTRY_SIZE = 26;
constexpr unsigned RAM_WIN_ENABLE = 0;        // 1 = shown
constexpr unsigned RAM_WIN_WORD2 = 2;         // no meaning assigned
constexpr unsigned RAM_WIN_MIRROR = 4;        // mirror attribute 0..3
constexpr unsigned RAM_WIN_WORD4 = 6;         // no meaning assigned
constexpr unsigned RAM_WIN_SOURCE = 8;        // source word (below)
constexpr unsigned RAM_WIN_X = 10;
constexpr unsigned RAM_WIN_Y = 12;
constexpr unsigned RAM_WIN_W = 14;
constexpr unsigned RAM_WIN_H = 16;
constexpr unsigned RAM_WIN_FLAGS = 18;        // bits below
constexpr unsigned RAM_WIN_AUDIO_VOLUME = 20; // u8
constexpr unsigned RAM_WIN_AUDIO_FLAGS = 21;  // u8, bit 7 audio on
constexpr unsigned RAM_WIN_DBD_KIND = 22;     // point-to-point kind 0..9
constexpr unsigned RAM_WIN_LAST = 24;         // no meaning assigned
// Source word: bit 15 set = crop-table entry number 0..39 in the low byte;
// clear = source id in the low byte.
constexpr uint16_t RAM_WIN_SOURCE_CROP = 0x8000;
constexpr uint16_t RAM_WIN_FLAG_BLACK = 0x0001;
constexpr uint16_t RAM_WIN_FLAG_FREEZE = 0x0002;
constexpr uint16_t RAM_WIN_FLAG_EFFECT = 0x0004;
constexpr uint16_t RAM_WIN_FLAG_DBD = 0x0100;
constexpr uint8_t RAM_WIN_AUDIO_ON = 0x80;

// Offsets of record k inside the image.
constexpr unsigned ramSourceInfo(unsigned source) { return RAM_SOURCE_INFO + RAM_TIMING_ENTRY_SIZE * source; }
constexpr unsigned ramEdid(unsigned source) { return RAM_EDID_TABLE + RAM_TIMING_ENTRY_SIZE * source; }
constexpr unsigned ramCrop(unsigned entry) { return RAM_CROP_TABLE + RAM_CROP_ENTRY_SIZE * entry; }
constexpr unsigned ramWin(unsigned window) { return RAM_WIN_TABLE + RAM_WIN_ENTRY_SIZE * window; }

// Records as structures, for code that copies a whole record out of the
// image with memcpy (the image is little-endian, as are both targets).
#pragma pack(push, 1)
struct RAM_TIMING_ENTRY {
    uint16_t width;
    uint16_t height;
    uint16_t hz;
};
struct RAM_CROP_ENTRY {
    uint16_t key;
    uint16_t x;
    uint16_t y;
    uint16_t w;
    uint16_t h;
};
struct RAM_WIN_ENTRY {
    uint16_t enable;
    uint16_t word2;
    uint16_t mirror;
    uint16_t word4;
    uint16_t source;
    uint16_t x;
    uint16_t y;
    uint16_t w;
    uint16_t h;
    uint16_t flags;
    uint8_t audio_volume;
    uint8_t audio_flags;
    uint16_t dbd_kind;
    uint16_t last;
};
#pragma pack(pop)
static_assert(sizeof(RAM_TIMING_ENTRY) == RAM_TIMING_ENTRY_SIZE, "timing record is 6 bytes");
static_assert(sizeof(RAM_CROP_ENTRY) == RAM_CROP_ENTRY_SIZE, "crop record is 10 bytes");
static_assert(sizeof(RAM_WIN_ENTRY) == RAM_WIN_ENTRY_SIZE, "window record is 26 bytes");
static_assert(offsetof(RAM_WIN_ENTRY, source) == RAM_WIN_SOURCE, "window source word");
static_assert(offsetof(RAM_WIN_ENTRY, flags) == RAM_WIN_FLAGS, "window flags");
static_assert(offsetof(RAM_WIN_ENTRY, dbd_kind) == RAM_WIN_DBD_KIND, "window point-to-point kind");

// ---- user-mode record (one file /data/modes/custom_mode<n>, one slot) ----
// Bytes 0-1 markers (0xAA 0xAA saved, 0xFF 0xFF empty); bytes 2..3201 image
// 0x380..0xFFF (record byte k is image offset 0x37E + k); 3202..4095 spare.
// A slot holds 4098 bytes, of which the first 4096 are the record.
constexpr unsigned RAM_USER_MODE_COUNT = 16;
constexpr unsigned RAM_USER_MODE_RECORD_SIZE = 4096;
constexpr unsigned RAM_USER_MODE_SLOT_SIZE = 4098;
constexpr unsigned RAM_USER_MODE_DATA = 2;                         // record byte of image 0x380
constexpr uint8_t RAM_USER_MODE_SAVED = 0xAA;
constexpr uint8_t RAM_USER_MODE_EMPTY = 0xFF;
// Record byte of an image offset inside the mode block.
constexpr unsigned ramModeRecord(unsigned imageOffset) { return imageOffset - RAM_MODE_AREA + RAM_USER_MODE_DATA; }
// Offset inside the mode block (the data part of a record, image 0x380 = 0).
constexpr unsigned ramModeBlock(unsigned imageOffset) { return imageOffset - RAM_MODE_AREA; }
static_assert(ramModeRecord(RAM_OSD_ON) == 1230, "stored OSD switch at record bytes 1230-1231");

// ---- parameter file /data/ram_device_info ----
// Bytes 0-1 0xAA 0xAA; bytes 2..3329 image 0x300..0xFFF (file byte j = image
// offset 0x2FE + j); bytes 3330..4095 zero, never read.
constexpr unsigned RAM_FILE_SIZE = 4096;
constexpr unsigned RAM_FILE_DATA = 2;
constexpr uint8_t RAM_FILE_MARKER = 0xAA;

// ---- processor register bytes (RAM_REG_BLOCK) ----
constexpr unsigned RAM_REG_BLOCK_SIZE = 256;
constexpr unsigned RAM_REG_HPD_CMD = 0;          // hot-plug and reset command bits (register 0)
constexpr unsigned RAM_REG_HPD_CMD_B = 32;       // the same, register 160
constexpr unsigned RAM_REG_DEBUG_ACTION = 34;    // scaler debug command bits (register 162)
constexpr unsigned RAM_REG_DEBUG_PARAM = 35;     // scaler parameter dump, value + 1 (register 163)
constexpr unsigned RAM_REG_DEBUG_PRINT = 36;     // scaler register group print (register 164)
constexpr unsigned RAM_REG_INPUT_STATUS = 37;    // 3 bytes, 37..39: input status bits
constexpr unsigned RAM_REG_FONT_STATUS = 43;     // OSD font presence bits
