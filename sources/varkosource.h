// The source manager: owns the video I2C bus and everything on it (the two
// multiplexers, the six EDID EEPROMs, the receivers of the six inputs, the
// SDI-path transmitter, the audio selector and the set-up device at 0xD0 that
// the FPGA waits for). Its thread checksourceThread is the only user of the
// bus: at start it pulses the receivers' reset lines and checks the EDID
// EEPROMs once when "EDIDCheck" asks for it; then it loops for ever, writing
// user EDIDs, carrying out hot-plug and reset commands, setting up the 0xD0
// device, driving the audio selector and the SDI receiver reset, and polling
// the inputs (sourcecheck). The six timing records `hdminfo` live here.
//
// Input index i (0..5) equals the source id (SRC_EXT 0 .. SRC_HDMI4 5).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "drv_i2c.h"
#include "hdminfo.h"

class varko_it6602;
class ite6805_sys;
class it66121_sys;

// 8-bit addresses on the video I2C bus.
namespace video_i2c {
constexpr unsigned char RX_MUX = 0xEE;       // receiver multiplexer, register 0 = channel mask
constexpr unsigned char EEPROM_MUX = 0xE0;   // EEPROM multiplexer, register 0 = channel mask
constexpr unsigned char EEPROM = 0xA0;       // EDID EEPROM of the selected input
constexpr unsigned char SETUP = 0xD0;        // set-up device, behind EEPROM channel 0x80
constexpr unsigned char AUDIO = 0x40;        // audio selector, register 0 = one-hot input
constexpr unsigned char SETUP_CHANNEL = 0x80;
}  // namespace video_i2c

// Bytes of RAM_REG_INPUT_STATUS (processor registers 37-39) and their bits.
constexpr int RAM_REG_INPUT_STATUS_0 = 37;   // IT6602 found (bits 0, 2, 3, 4), IT66121 (1), iTE6805 (5, 6), EEPROM 0 (7)
constexpr int RAM_REG_INPUT_STATUS_1 = 38;   // EEPROMs 1-5 (0-4), mux ack (5), EEPROM mux in check (6), 0xD0 (7)
constexpr int RAM_REG_INPUT_STATUS_2 = 39;   // 0xD0 variant 1 (0), SiI9022A (1, 2)

constexpr int EDID_SIZE = 256;
constexpr int EDID_PAGE = 8;

class varkosource {
public:
    static varkosource* pInstance();
    static varkosource* p_varko_source;
    ~varkosource();

    // ---- members, in the order of the object ----
    ite6805_sys* p_ite6805 = nullptr;     // receivers of inputs 4-5 (created with their driver)
    varko_it6602* p_it6602 = nullptr;     // receivers of inputs 0-3
    it66121_sys* p_it66121 = nullptr;     // SDI-path transmitter (created with its driver)
    // Requests other threads hand to the source thread.
    std::atomic<uint8_t> edid_write_req[6] = {0, 0, 0, 0, 0, 0};   // set by the scaler manager and the factory page
    std::atomic<uint8_t> edid_written[6] = {0, 0, 0, 0, 0, 0};
    std::atomic<uint8_t> audio_switch_req{1};
    std::atomic<uint8_t> sdi_reset_req{0};    // set by the PC protocol
    uint8_t sdi_reset_step = 0;            // 0 idle, 1 reset held
    uint32_t sdi_reset_tick = 0;
    uint8_t poll_mask = 0;                 // inputs polled by sourcecheck (channel-mask bits)
    HdmiInfo hdminfo[6] = {};   // under Utils::_source_hdminfo_mutex
    uint8_t it6602_init_step[4] = {0, 0, 0, 0};   // 0 identify, 1 second step, 2 run
    pthread_t check_thread{};
    uint8_t sdi_enable_step = 0;
    std::atomic<uint8_t> s5p210_state[2] = {{0}, {0}};   // 0 not written, 1 written, 2 done; read by the FPGA manager
    uint8_t s5p210_done[2] = {0, 0};
    uint32_t source_init_tick = 0;         // under Utils::_source_init_mutex
    uint8_t source_init_state = 0;         // under Utils::_source_init_mutex
    uint8_t rx_reset_req[6] = {1, 1, 1, 1, 1, 1};
    Drv_I2C0 drv_i2c;
    int i2c_fd = -1;

    // Default EDIDs, patched in place by Set_Custom_HDMI_EDID.
    uint8_t varko_default_edid_6602[4][EDID_SIZE];
    uint8_t varko_default_edid_6805[2][EDID_SIZE];

    // ---- operations ----
    // Opens the bus, hands the descriptor to the receiver drivers, takes the
    // poll mask from "SourceCheck" and starts the thread. 0, or 255 when the
    // thread could not be created.
    int initialize();
    static void* checksourceThread(void* arg);
    void sourcecheck(void* arg);
    void Set_Custom_HDMI_EDID(int width, int height, int rate, int input);
    static uint8_t CalcSum4LCD(uint8_t start, const uint8_t* buf, unsigned long len);
    void it66121_sdi_enable();
    void s5p210_setup(int variant);

    // One step of the thread: a step of the start-up state machine while it
    // runs (states 0-4), else one pass of the loop. The thread repeats it.
    void threadStep();
    void startupStep();
    void loopPass();
    void edidCheck();
    // Ends the thread (it runs until the device reboots otherwise).
    void stop();

    // Channel mask of an input on both multiplexers and in the poll mask.
    static uint8_t channelMask(int input);
    // The EDID-good bit of an input (register 37 bit 7, register 38 bits 0-4).
    static void edidGoodBit(int input, int* reg, int* bit);

    // ---- publication, shared by the receiver drivers ----
    // A bit of RAM_REG_INPUT_STATUS (reg 37..39).
    static void setInputStatusBit(int reg, int bit, bool on);
    static bool inputStatusBit(int reg, int bit);
    // Writes the input's RAM_SOURCE_INFO record under
    // QevRamPara::source_info_mutex, then QevRamPara::test_signal(1).
    static void publishSourceInfo(int input, uint16_t width, uint16_t height, uint16_t rate);

    // Audio selector code of the window whose audio is output (0 = none).
    static uint8_t audioCode();

private:
    varkosource();
    void setInitState(uint8_t state);
    uint8_t initState();
    void userEdidWrites();
    void hpdCommandB();
    void hpdCommand(int input);
    void audioSwitch();
    void sdiReset();
    void receiverStep(int input);
    bool readEdid(uint8_t* buf);
    bool writeEdid(const uint8_t* edid);
    uint8_t* defaultEdid(int input);

    std::atomic<bool> stop_{false};
    bool thread_started_ = false;
};
