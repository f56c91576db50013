// Records shared by the scaler manager's video path, picture and OSD code.
#pragma once

#include <cstdint>

// A rectangle in pixels (crops, preset layouts): 16 bytes.
struct ST_RECT {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// One preset multi-window layout: a count and room for six rectangles.
struct ST_MWIN {
    uint32_t cnt;
    ST_RECT* rect;
};

// An input or output window: start and size in both directions.
struct _ImageWindowDef_st {
    int32_t hst;
    int32_t hw;
    int32_t vst;
    int32_t vw;
};

// The part of a window that falls into one output-channel column (hst, hw)
// and one row (vst, vw), with the edge flags of the column and row.
struct _ImageWindowDef2_St {
    int32_t hst;
    int32_t hw;
    int32_t vst;
    int32_t vw;
    uint8_t hfirst;   // first piece with a width in its row
    uint8_t hlast;    // last piece with a width in its row
    uint8_t vfirst;   // first piece with a height in its column
    uint8_t vlast;    // last piece with a height in its column
};

// Scaling decision: mode 0 none, 1 shrink, 2 zoom; ratios in 16.16.
struct _ScalingSt {
    int32_t hmode;
    int32_t vmode;
    int32_t hshrink;
    int32_t vshrink;
    int32_t hzoom;
    int32_t vzoom;
};

// One shown window of the scaler's window table.
struct ST_WIN_INFO {
    int32_t x;        // on the output picture (canvas position + offsets)
    int32_t y;
    int32_t w;
    int32_t h;
    uint8_t attr;     // mirror attribute 0..3
    uint8_t flags;    // bit 0 black, bit 1 freeze
    uint8_t enable;
    uint8_t src;      // source id 0..5
    uint8_t crop;     // crop-table index
    uint8_t pri;      // layer priority 0..5
    uint8_t ochLst[8];   // channels that draw the window (255 = none)
    uint8_t ochPos[8];   // output-channel positions it covers (255 = none)
    uint8_t hcnt;        // positions across
    uint8_t vcnt;        // positions down
};

// Timing shared by every output channel.
struct ST_OCH_TIMING {
    int32_t width;
    int32_t height;
    int32_t htt;
    int32_t hsw;
    int32_t hfp;
    int32_t vtt;
    int32_t vsw;
    int32_t vfp;
};

// Panel set-up: the LED canvas and how the output channels carry it.
struct ST_PANEL {
    uint16_t width;
    uint16_t height;
    uint16_t w1;
    uint16_t w2;
    uint16_t h1;
    uint16_t h2;
    uint16_t xoffs;
    uint16_t yoffs;
    uint8_t och_HCnt;
    uint8_t och_VCnt;
    uint32_t splice;
    uint32_t ochBW;
    uint32_t arrang;
    ST_OCH_TIMING och;
};

// Splice modes of the LED canvas.
enum SpliceMode {
    SPLICE_NONE = 0,
    SPLICE_HV = 1,
    SPLICE_V = 2,
    SPLICE_H = 3,
    SPLICE_CP12 = 4,
    SPLICE_CP21 = 5,
};

// Output-channel arrangements.
enum OchArrange {
    ARRANG2K4_2x1 = 5,
    ARRANG2K4_4x1_8K = 6,
    ARRANG2K4_2x2_8K = 7,
    ARRANG2K4_1x2 = 8,
};

// Point-to-point (dot-by-dot) modes of a window.
enum DbdMode {
    DBD_DISABLE = 0,
    DBD_SINGLE_INPUT = 1,
    DBD_CMOS_IN12 = 20,
    DBD_CMOS_IN12V = 21,
    DBD_CMOS_IN34 = 22,
    DBD_CMOS_IN34V = 23,
    DBD_CMOS_IN123 = 30,
    DBD_CMOS_IN1234 = 40,
    DBD_CMOS_IN1234Q = 41,
    DBD_VBO_IN12 = 50,
    DBD_VBO_IN12V = 51,
};

// Port state codes of the scaler's input ports.
enum PortState {
    PORT_NOSIGNAL = 0,
    PORT_VBO_PAIR = 1,
    PORT_DDR = 3,
    PORT_PROGRESSIVE = 4,
    PORT_1080I_HI = 5,
    PORT_1080I_LO = 6,
    PORT_525I = 7,
    PORT_625I = 8,
};

// Words of a port's measurement record (PI_PORT_INFO).
enum PortInfoWord {
    PINFO_HTOTAL = 0,
    PINFO_VTOTAL = 1,
    PINFO_C = 2,
    PINFO_PERIOD = 3,
    PINFO_ACTHW = 4,
    PINFO_STATE = 5,
    PINFO_NOSIGNAL = 10,
    PINFO_INTERLACE = 11,
    PINFO_WORDS = 12,
};
