// The OSD configuration file /data/configs/omenu.json (and the per-mode
// copies /data/modes/MO<nn>.json): up to three OSD items, text or the stored
// bitmap, with position, font, colours, background and scroll effect. Only
// the first item reaches the scaler's OSD.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// One OSD item of the file.
struct OMENU_PARA {
    int32_t osdcount = 0;    // "osdcount", first record only; 0 = nothing to apply
    int32_t oactcount = 0;   // "oactcount", first record only
    int32_t type = 0;        // 0 text, 1 bitmap
    std::string status;      // "on" shows the OSD
    int32_t pos_x = 0, pos_y = 0, pos_w = 0, pos_h = 0;
    int32_t effect = 0, speed = 0, staytime = 0;
    std::string backpara_enable;   // "off": transparent background
    std::string backpara_color;    // RRGGBB in hexadecimal
    std::string backpara_layer;    // "buttom": the lower layer
    int32_t startx = 0, starty = 0, fontw = 0, fonth = 0, wordspace = 0, verticalspace = 0;
    std::string font_color;        // RRGGBB in hexadecimal
    std::string texts;             // UTF-8, lines separated by "\n"
    int32_t bmp_start = 0, bmp_end = 0;
};

// The items of one file, in file order.
struct OSD_LIST {
    OMENU_PARA osd[3];
};

extern OSD_LIST g_osd_list;               // the program's list (read by the scaler manager)
extern std::atomic<int32_t> g_osd_update; // 1: the scaler manager re-reads omenu.json

// Reads the file at `path` into `list`. A file that cannot be opened leaves
// osdcount 0; one that is not valid JSON, or lacks a value the format
// requires, leaves osdcount 0 and is removed ("rm -rf").
void get_json_omenu_para(const char* path, OSD_LIST* list);

// Applies one item to the scaler's OSD (nothing when its osdcount is 0).
void set_OSD_para(OMENU_PARA* item);

// RRGGBB text (strtoll base 16, optional "0x") as the chip's BBGGRR value.
int32_t omenu_color_bbggrr(const std::string& rrggbb);
