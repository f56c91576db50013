// The timing record of one video input, filled by its receiver driver and
// read by the scaler manager under Utils::_source_hdminfo_mutex.
#pragma once

#include <cstdint>

struct HdmiInfo {
    int32_t Hact;
    int32_t Hsync;
    int32_t Hback;
    int32_t Hpol;
    int32_t Htotal;
    int32_t Vact;
    int32_t Vsync;
    int32_t Vback;
    int32_t Vpol;
    int32_t Vtotal;
    float pfreq;        // pixel clock in MHz
    int32_t type;       // 0 parallel receiver, 1 V-by-One receiver
    int32_t datamode;   // 0 single, 1 double data rate
    int32_t lane;       // V-by-One lane count
    int32_t ip;         // 1 interlaced
    int32_t nosignal;   // 1 no signal
    int32_t stable;     // 1 once the driver has filled the record
};
static_assert(sizeof(HdmiInfo) == 17 * 4, "HdmiInfo holds 17 32-bit fields");
