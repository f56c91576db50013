// The output parameter image (FPGA RAM id 1): port areas, the readback copy
// with the output offset, the link mirror, the image check, the controller
// identifier and the LED-size tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "fpga_manage.h"

namespace {
// x offset of each port's area; y, width and height follow at +2, +4, +6.
constexpr unsigned kPortAreaX[fpga_port::COUNT] = {8,   19,  32,  43,  520, 528, 536, 544,
                                                   576, 584, 592, 600, 608, 616, 624, 632};
constexpr unsigned kAreaBytes = 8;
constexpr unsigned kCardsLow[4] = {100, 102, 108, 110};    // ports 0-3
constexpr unsigned kStatusLow[4] = {104, 106, 112, 114};
constexpr unsigned kCardsMid = 560, kCardsHigh = 640;      // ports 4-7, 8-15: count, status at +2
constexpr unsigned kPortStride = 4;
// Link bit of ports 0-3 in byte 96.
constexpr uint8_t kLinkBit03[4] = {0x01, 0x02, 0x08, 0x10};

// Readback copy layout.
constexpr unsigned kBackWH = 0, kBackAreas = 4, kBackXY = 132;
constexpr unsigned kOutW = fpga_para::OUT_AREA + 4, kOutH = fpga_para::OUT_AREA + 6;

// Axes of the output offset (image_offset_ holds x, then y).
constexpr unsigned kAxisX = 0, kAxisY = 1, kAxes = 2, kNoAxis = kAxes;
struct BackWord {
    unsigned image, back, axis;
};

// The words the readback copy mirrors (the PC reads and writes them
// without the output offset): where the image and the copy hold them, and
// the axis of the offset the image adds to them (picture x and y: none).
constexpr unsigned kBackWords = 4 + 2 * fpga_port::COUNT;
constexpr std::array<BackWord, kBackWords> makeBackWords() {
    std::array<BackWord, kBackWords> w{};
    w[0] = {fpga_para::OUT_AREA, kBackXY, kNoAxis};
    w[1] = {fpga_para::OUT_AREA + 2, kBackXY + 2, kNoAxis};
    w[2] = {kOutW, kBackWH, kAxisX};
    w[3] = {kOutH, kBackWH + 2, kAxisY};
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        w[4 + 2 * p] = {kPortAreaX[p], kBackAreas + kAreaBytes * p, kAxisX};
        w[5 + 2 * p] = {kPortAreaX[p] + 2, kBackAreas + kAreaBytes * p + 2, kAxisY};
    }
    return w;
}
constexpr std::array<BackWord, kBackWords> kBackWordTable = makeBackWords();

// Whether image byte `at` is among the n bytes from `offset` a PC access takes.
constexpr bool inAccess(unsigned at, unsigned offset, unsigned n) { return at >= offset && at - offset < n; }

// LED-size tables: column table of RAM 35 (2000 bytes, written in two
// pieces), row table of RAM 34 (512 bytes).
constexpr unsigned kColBytes = 2000, kColSplit = 1024, kColPositions = 1024;
constexpr unsigned kRowBytes = 512, kRowPositions = 768;

uint16_t ramWord(unsigned offset) {
    QevRamPara* q = QevRamPara::p_qevrampara_config;
    return q ? q->word(offset) : 0;
}
}  // namespace

int fpga_manage::get_eth_param_addr(unsigned port, unsigned* x, unsigned* y, unsigned* w, unsigned* h) {
    const FpgaPortArea a = port_area(port);
    if (x) *x = a.x;
    if (y) *y = a.y;
    if (w) *w = a.w;
    if (h) *h = a.h;
    return 0;
}

FpgaPortArea fpga_manage::port_area(unsigned port) {
    const unsigned x = kPortAreaX[port < fpga_port::COUNT ? port : 0];
    return {x, x + 2, x + 4, x + 6};
}

unsigned fpga_manage::port_cards_offset(unsigned port) {
    if (port < 4) return kCardsLow[port];
    if (port < 8) return kCardsMid + kPortStride * (port - 4);
    return kCardsHigh + kPortStride * ((port < fpga_port::COUNT ? port : 8) - 8);
}

unsigned fpga_manage::port_status_offset(unsigned port) {
    if (port < 4) return kStatusLow[port];
    return port_cards_offset(port) + 2;
}

uint16_t fpga_manage::para16(int fpga, unsigned offset) const {
    if (!valid_fpga(fpga) || offset + 1 >= fpga_ram::IMAGE_SIZE) return 0;
    return uint16_t(ram_para_[fpga][offset] | (ram_para_[fpga][offset + 1] << 8));
}

void fpga_manage::set_para16(int fpga, unsigned offset, uint16_t v) {
    if (!valid_fpga(fpga) || offset + 1 >= fpga_ram::IMAGE_SIZE) return;
    ram_para_[fpga][offset] = uint8_t(v);
    ram_para_[fpga][offset + 1] = uint8_t(v >> 8);
}

uint16_t fpga_manage::cards_of(unsigned port) const {
    return port < fpga_port::COUNT ? para16(0, port_cards_offset(port)) : 0;
}

uint16_t fpga_manage::get_port_card_num(unsigned port) {
    std::lock_guard image(para_image_mutex);
    return cards_of(port);
}

FpgaPortPlace fpga_manage::port_place(unsigned port, int fpga) const {
    if (!valid_fpga(fpga)) return {};
    const FpgaPortArea a = port_area(port);
    std::lock_guard image(para_image_mutex);
    return {para16(fpga, a.x), para16(fpga, a.y), para16(fpga, a.w), para16(fpga, a.h)};
}

int fpga_manage::get_eth_min_x_y(int fpga, uint16_t* x, uint16_t* y) {
    std::lock_guard image(para_image_mutex);
    uint16_t mx = 0xFFFF, my = 0xFFFF;
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        mx = std::min(mx, para16(fpga, port_area(p).x));
        my = std::min(my, para16(fpga, port_area(p).y));
    }
    if (x) *x = mx;
    if (y) *y = my;
    return 0;
}

int fpga_manage::get_eth_max_border(int fpga, uint16_t* right, uint16_t* bottom) {
    std::lock_guard image(para_image_mutex);
    uint16_t r = 0, b = 0;
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        const FpgaPortArea a = port_area(p);
        r = std::max(r, uint16_t(para16(fpga, a.x) + para16(fpga, a.w)));
        b = std::max(b, uint16_t(para16(fpga, a.y) + para16(fpga, a.h)));
    }
    if (right) *right = r;
    if (bottom) *bottom = b;
    return 0;
}

int fpga_manage::get_eth_lcd_x_y(int fpga, uint16_t* x, uint16_t* y) {
    std::lock_guard image(para_image_mutex);
    if (x) *x = para16(fpga, fpga_para::OUT_AREA);
    if (y) *y = para16(fpga, fpga_para::OUT_AREA + 2);
    return 0;
}

int fpga_manage::get_eth_lcd_w_h(int fpga, uint16_t* w, uint16_t* h) {
    std::lock_guard image(para_image_mutex);
    if (w) *w = para16(fpga, kOutW);
    if (h) *h = para16(fpga, kOutH);
    return 0;
}

void fpga_manage::eth_param_init(int mode, int fpga) {
    if (mode != 1 || !valid_fpga(fpga)) return;
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        const FpgaPortArea a = port_area(p);
        set_para16(fpga, a.x, 0);
        set_para16(fpga, a.y, 0);
        set_para16(fpga, a.w, fpga_para::DEFAULT_PORT_W);
        set_para16(fpga, a.h, fpga_para::DEFAULT_PORT_H);
    }
}

int fpga_manage::check_fpga_ram_param(int fpga) {
    if (!valid_fpga(fpga)) return 0;
    uint8_t back[kAreaBytes];
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        const unsigned x = port_area(p).x;
        if (read_fpga_ram(back, x, kAreaBytes, fpga_ram::PARA, fpga) != 0) return 0;
        if (std::memcmp(back, ram_para_[fpga] + x, kAreaBytes) != 0) return 0;
    }
    for (unsigned k = 0; k < fpga_port::COUNT; ++k) {
        const unsigned at = fpga_para::PORT_PAIRS_LO + kPortStride * k;
        if (read_fpga_ram(back, at, kPortStride, fpga_ram::PARA, fpga) != 0) return 0;
        if (std::memcmp(back, ram_para_[fpga] + at, kPortStride) != 0) return 0;
    }
    return 1;
}

void fpga_manage::update_eth_state(int fpga) {
    if (!valid_fpga(fpga)) return;
    read_from_register(fpga_reg::LINK_LO, fpga);
    read_from_register(fpga_reg::LINK_HI, fpga);
    const uint8_t lo = reg(fpga_reg::LINK_LO, fpga);
    uint8_t* img = ram_para_[fpga];
    const struct {
        unsigned at;
        uint8_t value;
    } mirror[] = {
        {fpga_para::LINK_0_3, uint8_t((img[fpga_para::LINK_0_3] & fpga_para::LINK_0_3_KEEP) | (lo & 0x03) |
                                      ((lo & 0x0C) << 1))},
        {fpga_para::LINK_4_7, uint8_t((img[fpga_para::LINK_4_7] & fpga_para::LINK_4_7_KEEP) | (lo >> 4))},
        {fpga_para::LINK_8_15, reg(fpga_reg::LINK_HI, fpga)},
    };
    for (const auto& m : mirror) {
        if (img[m.at] == m.value) continue;
        img[m.at] = m.value;
        write_fpga_ram(img + m.at, m.at, 1, fpga_ram::PARA, fpga);
    }
    for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
        const bool up = p < 4   ? (img[fpga_para::LINK_0_3] & kLinkBit03[p])
                        : p < 8 ? (img[fpga_para::LINK_4_7] & (1u << (p - 4)))
                                : (img[fpga_para::LINK_8_15] & (1u << (p - 8)));
        if (up) continue;
        const unsigned cards = port_cards_offset(p), status = port_status_offset(p);
        set_para16(fpga, cards, 0);
        write_fpga_ram(img + cards, cards, 2, fpga_ram::PARA, fpga);
        img[status] = 0;
        write_fpga_ram(img + status, status, 1, fpga_ram::PARA, fpga);
    }
}

// The readback copy of an image: its picture area and port areas as they
// stand.
static void takeBack(const uint8_t* img, uint8_t* back) {
    std::memcpy(back + kBackWH, img + kOutW, 4);
    for (unsigned p = 0; p < fpga_port::COUNT; ++p)
        std::memcpy(back + kBackAreas + kAreaBytes * p, img + fpga_manage::port_area(p).x, kAreaBytes);
    std::memcpy(back + kBackXY, img + fpga_para::OUT_AREA, 4);
}

uint16_t fpga_manage::back16(int fpga, unsigned at) const {
    return uint16_t(eth_back_[fpga][at] | (eth_back_[fpga][at + 1] << 8));
}

// Every word the offset moves := readback word + the current output offset,
// which the image then carries.
void fpga_manage::apply_output_offset(int fpga) {
    const uint16_t offset[kAxes] = {ramWord(RAM_OUT_OFFSET_X), ramWord(RAM_OUT_OFFSET_Y)};
    for (const BackWord& w : kBackWordTable)
        if (w.axis != kNoAxis) set_para16(fpga, w.image, uint16_t(back16(fpga, w.back) + offset[w.axis]));
    std::copy(std::begin(offset), std::end(offset), image_offset_[fpga]);
}

// The image taken as it is: its areas are the readback copy, carrying no
// output offset.
void fpga_manage::K58_back_mcu_set_net_para(int fpga) {
    if (!valid_fpga(fpga)) return;
    takeBack(ram_para_[fpga], eth_back_[fpga]);
    std::fill(std::begin(image_offset_[fpga]), std::end(image_offset_[fpga]), 0);
}

void fpga_manage::K58_mcu_set_net_para(int fpga) {
    if (!valid_fpga(fpga)) return;
    apply_output_offset(fpga);
}

void fpga_manage::send_net_para(int fpga) {
    if (!valid_fpga(fpga)) return;
    std::lock_guard image(para_image_mutex);
    apply_output_offset(fpga);
    write_fpga_ram(ram_para_[fpga], 0, fpga_ram::IMAGE_SIZE, fpga_ram::PARA, fpga);
}

// The PC's value of a mirrored word is the readback copy's; the image and
// the FPGA hold it with the offset the image carries, as every other port
// does, so the picture shows at once what a later offset commit, a save and
// a restart show.
bool fpga_manage::para_pc_write(int fpga, unsigned offset, const uint8_t* data, unsigned n) {
    if (!valid_fpga(fpga) || uint64_t(offset) + n > fpga_ram::IMAGE_SIZE) return false;
    std::lock_guard image(para_image_mutex);
    if (!para_in_chip(fpga)) return false;
    ++para_writes_[fpga];
    uint8_t* img = ram_para_[fpga];
    std::memmove(img + offset, data, n);
    // What reaches the FPGA: the bytes written, widened to the whole of
    // every moved word they touch (a sum's carry changes its other byte).
    unsigned first = offset, end = offset + n;
    for (const BackWord& w : kBackWordTable) {
        if (!inAccess(w.image, offset, n) && !inAccess(w.image + 1, offset, n)) continue;
        for (unsigned b = 0; b < 2; ++b)
            if (inAccess(w.image + b, offset, n)) eth_back_[fpga][w.back + b] = img[w.image + b];
        if (w.axis == kNoAxis) continue;
        set_para16(fpga, w.image, uint16_t(back16(fpga, w.back) + image_offset_[fpga][w.axis]));
        first = std::min(first, w.image);
        end = std::max(end, w.image + 2);
    }
    write_fpga_ram(img + first, first, end - first, fpga_ram::PARA, fpga);
    return true;
}

bool fpga_manage::para_pc_read(int fpga, unsigned offset, unsigned n, uint8_t* out, bool halveMonitorWidth) {
    if (!valid_fpga(fpga) || uint64_t(offset) + n > fpga_ram::IMAGE_SIZE) return false;
    // Before the image is in the FPGA, the FPGA's RAM holds its power-on
    // zeros or a load half done: the PC is answered none of it.
    std::lock_guard image(para_image_mutex);
    if (!para_in_chip(fpga)) return false;
    // The answer is what the FPGA holds (the image's bytes if it cannot be
    // read). The image stays as the manager keeps it: a copy of the FPGA's
    // RAM put into it here could put back a byte the interrupt service or
    // the manager (link bits, card counts, the picture measurement) changed
    // in the image and has yet to write to the FPGA.
    if (read_fpga_ram(out, offset, n, fpga_ram::PARA, fpga) != 0) std::memcpy(out, ram_para_[fpga] + offset, n);
    // The mirrored words come from the readback copy.
    for (const BackWord& w : kBackWordTable)
        for (unsigned b = 0; b < 2; ++b)
            if (inAccess(w.image + b, offset, n)) out[w.image + b - offset] = eth_back_[fpga][w.back + b];
    // One output channel: the answer gives half the monitor width the FPGA
    // measures, also when it covers one of its bytes.
    constexpr unsigned kWidth = fpga_para::MONITOR;
    const bool low = inAccess(kWidth, offset, n), high = inAccess(kWidth + 1, offset, n);
    if (halveMonitorWidth && (low || high)) {
        uint8_t width[2] = {low ? out[kWidth - offset] : uint8_t(0), high ? out[kWidth + 1 - offset] : uint8_t(0)};
        if (!(low && high)) read_fpga_ram(width, kWidth, 2, fpga_ram::PARA, fpga);
        const uint16_t half = uint16_t((width[0] | width[1] << 8) / 2);
        if (low) out[kWidth - offset] = uint8_t(half);
        if (high) out[kWidth + 1 - offset] = uint8_t(half >> 8);
    }
    return true;
}

// The words the output offset moves come from the readback copy, which
// never carries the offset.
void fpga_manage::para_record(int fpga, uint8_t* out) const {
    if (!valid_fpga(fpga)) return;
    std::memcpy(out, ram_para_[fpga], fpga_ram::IMAGE_SIZE);
    for (const BackWord& w : kBackWordTable)
        if (w.axis != kNoAxis) std::memcpy(out + w.image, eth_back_[fpga] + w.back, 2);
}

bool fpga_manage::para_record_take(int fpga, uint8_t* out, uint32_t* writes) {
    if (!valid_fpga(fpga)) return false;
    std::lock_guard image(para_image_mutex);
    if (!para_in_chip(fpga)) return false;
    para_record(fpga, out);
    *writes = para_writes_[fpga];
    return true;
}

void fpga_manage::para_record_saved(int fpga, const uint8_t* record, uint32_t writes) {
    if (!valid_fpga(fpga)) return;
    std::lock_guard image(para_image_mutex);
    if (para_writes_[fpga] != writes || !para_in_chip(fpga)) return;
    takeBack(record, eth_back_[fpga]);
}

bool fpga_manage::para_record_write(int fpga, const uint8_t* image) {
    if (!valid_fpga(fpga)) return false;
    uint8_t record[fpga_flash_rec::PARA_SIZE];
    record[0] = fpga_flash_rec::VALID;
    std::memcpy(record + 1, image, fpga_ram::IMAGE_SIZE);
    const bool stored = para_records_[fpga].write(*p_fpga_drv, record, sizeof record);
    wakeup_.notify();   // the manager's next pass backs the record up
    return stored;
}

void fpga_manage::read_control_uid(uint8_t (&uid)[fpga_flash::UID_LEN]) {
    std::memset(uid, 0, sizeof uid);
    p_fpga_drv->FPGA_SPI_FLASH_SSTF016B_RD_UID(FPGA_SEL_FLASH_A, uid);
}

void fpga_manage::set_control_uid(int fpga, const uint8_t (&uid)[fpga_flash::UID_LEN]) {
    std::memset(control_uid, 0, sizeof control_uid);
    std::memcpy(control_uid, uid, sizeof uid);
    for (unsigned k = 0; k < fpga_flash::UID_LEN; ++k)
        write_to_register(fpga_reg::UID_FIRST + k, 0xFF, control_uid[k], fpga);
}

void fpga_manage::get_control_uid(int fpga) {
    if (!valid_fpga(fpga)) return;
    uint8_t uid[fpga_flash::UID_LEN];
    read_control_uid(uid);
    std::lock_guard image(para_image_mutex);
    set_control_uid(fpga, uid);
}

void fpga_manage::set_fpga_lcd_wh(int fpga) {
    if (!valid_fpga(fpga)) return;
    const uint16_t w = ramWord(RAM_LED_WIDTH), h = ramWord(RAM_LED_HEIGHT);
    std::lock_guard image(para_image_mutex);
    set_para16(fpga, fpga_para::LED_AREA, 0);
    set_para16(fpga, fpga_para::LED_AREA + 2, 0);
    set_para16(fpga, fpga_para::LED_AREA + 4, w);
    set_para16(fpga, fpga_para::LED_AREA + 6, h);
    write_fpga_ram(ram_para_[fpga] + fpga_para::LED_AREA, fpga_para::LED_AREA, kAreaBytes, fpga_ram::PARA, fpga);
    write_row_col_tables(w, h, fpga);
}

void fpga_manage::set_fpga_row_col_ram(unsigned width, unsigned height, int fpga) {
    if (!valid_fpga(fpga)) return;
    std::lock_guard image(para_image_mutex);
    write_row_col_tables(width, height, fpga);
}

// The tables are built in the table buffer, which is staged under the image
// lock like the FPGA's RAMs it goes to.
void fpga_manage::write_row_col_tables(unsigned width, unsigned height, int fpga) {
    std::memset(MCU_RAM_DEFAULT, 0, kColBytes);
    row_col_calcul_ram(width, kColPositions, MCU_RAM_DEFAULT, kColBytes);
    write_fpga_ram(MCU_RAM_DEFAULT, 0, kColSplit, fpga_ram::COL_TABLE, fpga);
    write_fpga_ram(MCU_RAM_DEFAULT + kColSplit, kColSplit, kColBytes - kColSplit, fpga_ram::COL_TABLE, fpga);
    std::memset(MCU_RAM_DEFAULT, 0, kRowBytes);
    row_col_calcul_ram(height, kRowPositions, MCU_RAM_DEFAULT, kRowBytes);
    write_fpga_ram(MCU_RAM_DEFAULT, 0, kRowBytes, fpga_ram::ROW_TABLE, fpga);
}

void fpga_manage::row_col_calcul_ram(unsigned n, unsigned m, uint8_t* buffer, unsigned capacity) {
    if (n == 0 || m == 0 || !buffer) return;
    if (n <= m) {
        std::memset(buffer, 0xFF, std::min(m / 8, capacity));
        return;
    }
    const unsigned bytes = std::min((n + 7) / 8, capacity);
    std::memset(buffer, 0, bytes);
    if (bytes == (n + 7) / 8 && n % 8) buffer[bytes - 1] = uint8_t(0xFF << (n % 8));   // beyond position n
    const float r = float(n) / float(m);
    for (unsigned i = 1; i <= m; ++i) {
        const unsigned j = unsigned(std::floor(float(i) * r));   // position, counted from 1
        if (j == 0 || j > n || (j - 1) / 8 >= bytes) continue;
        buffer[(j - 1) / 8] |= uint8_t(1u << ((j - 1) % 8));
    }
}
