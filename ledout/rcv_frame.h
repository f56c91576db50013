// Frames between the controller and the LED receiving cards (RCV_CMD_FRAME),
// the request block the receiving-card pages post to the FPGA manager
// (g_send_para) and the manager's table of task stamps (g_change).
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>

// ---- RCV_CMD_FRAME -----------------------------------------------------------
// bytes 0-1 destination, 2-3 source, 4 marker 0x10, 5 kind, 6 addressing mode,
// 7 port + 1 (0: the destination's bits 12-13 decide), 8 0, 9 group,
// 10.. payload, last byte the XOR of all earlier bytes. u16/u32 little-endian.
namespace rcv {
constexpr size_t DEST = 0;
constexpr size_t SOURCE = 2;
constexpr size_t MARKER = 4;
constexpr size_t KIND = 5;
constexpr size_t MODE = 6;
constexpr size_t PORT_NO = 7;
constexpr size_t ZERO = 8;
constexpr size_t GROUP = 9;
constexpr size_t PAYLOAD = 10;
constexpr size_t HEADER_LEN = PAYLOAD;     // a frame is HEADER_LEN + payload + 1 bytes
constexpr size_t MAX_LEN = 1024;           // the FPGA's 10-bit length fields

constexpr uint8_t MARKER_VALUE = 0x10;
constexpr uint8_t KIND_ACK = 0x67;         // commands that want an acknowledgement
constexpr uint8_t KIND_BRIGHTNESS = 0x66;
constexpr uint8_t KIND_SEARCH = 0xAA;
constexpr uint8_t KIND_VMF_READ = 0xBB;    // read of the multi-function card
constexpr uint8_t MODE_ONE_PORT = 1;
constexpr uint8_t MODE_ALL_PORTS = 0xFF;
constexpr uint8_t MODE_VMF = 3;

constexpr uint16_t ADDR_ALL_CARDS = 0x0FFF;
constexpr uint16_t ADDR_PORT_CARDS = 0x0FFE;
constexpr uint16_t ADDR_INDEX_MASK = 0x0FFF;
constexpr int ADDR_PORT_SHIFT = 12;        // bits 12-13: port modulo 4
constexpr uint16_t ADDR_CONTROLLER = 0xF000;
constexpr uint16_t ADDR_PC = 0xF010;
constexpr uint16_t ADDR_CONTROLLER_LAST = 0xF00F;

// Command groups.
constexpr uint8_t RCV_GROUP_SEARCH = 0x10;
constexpr uint8_t RCV_GROUP_WRITE_RAM = 0x60;
constexpr uint8_t RCV_GROUP_READ_RAM = 0x61;
constexpr uint8_t RCV_GROUP_SAVE = 0x81;
constexpr uint8_t RCV_GROUP_RECONFIG = 0x84;
constexpr uint8_t RCV_GROUP_WRITE_REG = 0xA0;
constexpr uint8_t RCV_GROUP_ACTIVATE = 0xB4;

// Search frame of the controller (30 bytes) and the cards' search answer.
constexpr size_t SEARCH_LEN = 30;
constexpr size_t SEARCH_CONFIG_FLAG = 16;
constexpr size_t SEARCH_CONFIG_ID = 17;
constexpr size_t SEARCH_BYTE21 = 21;       // 0xFF
constexpr size_t SEARCH_RESERVED = 23;     // u32 0
constexpr size_t ANS_STATUS = 10;          // 0 good
constexpr size_t ANS_CARDS = 11;           // u16 cards on the chain
constexpr size_t ANS_PORT_STATUS = 13;
constexpr size_t ANS_CONFIG_ID = 18;       // u32
constexpr size_t ANS_CHECK_RESULT = 22;
constexpr size_t ANS_WITH_CONFIG_LEN = 18; // answers longer than this carry the config id

constexpr uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Destination of one card (or 0x0FFE: all cards) on a port.
constexpr uint16_t portAddress(int port, uint16_t card) {
    return static_cast<uint16_t>(((port & 3) << ADDR_PORT_SHIFT) | (card & ADDR_INDEX_MASK));
}
// Bits 12-13 of an address.
constexpr int portBits(uint16_t addr) { return (addr >> ADDR_PORT_SHIFT) & 3; }
}  // namespace rcv

// ---- g_send_para ---------------------------------------------------------------
enum SendOp : uint8_t {
    SEND_OP_IDLE = 0,
    SEND_OP_SMART_MAPPING = 1,
    SEND_OP_LOAD_SCAN = 2,
    SEND_OP_CURE_PARA = 3,
    SEND_OP_MAPPING_ENABLE = 4,
    SEND_OP_RECOVERY_CHECK = 5,
    SEND_OP_RECOVERY = 6,
};

// The 36-byte request block. Bytes 0-1 (operation, step) are one atomic
// 16-bit word: the GUI thread posts an operation with one store while the
// manager thread steps it. The acknowledgement (byte 6) and the check result
// (bytes 30-31), which the interrupt service writes on whichever thread
// serves it (the manager's, the card-answer thread) while the manager and
// the panel read them, are atomic too, each with its own accessors. The
// other bytes are reached by offset.
class SendPara {
public:
    static constexpr size_t SIZE = 36;
    static constexpr size_t PORT = 2, PACKETS = 3, PACKETS_SENT = 4, ACK = 6, CARD_INDEX = 8,
                            CARD_COUNT = 10, FRAME_LEN = 12, MAP_VALUE = 16, SEND_TICK = 20, SCREEN = 24,
                            NET = 25, NET_CARD = 26, OP_INDEX = 27, EXEC_STEP = 28, CHECK_RESULT = 30,
                            RETRIES = 32;

    uint16_t word() const { return word_.load(); }
    void setWord(uint16_t v) { word_.store(v); }
    uint8_t operation() const { return static_cast<uint8_t>(word_.load()); }
    uint8_t step() const { return static_cast<uint8_t>(word_.load() >> 8); }
    // Moves the step of the operation read at the start of the pass; a new
    // operation posted meanwhile is left alone (false).
    bool setStep(uint8_t op, uint8_t fromStep, uint8_t toStep) {
        uint16_t expected = static_cast<uint16_t>(op | fromStep << 8);
        return word_.compare_exchange_strong(expected, static_cast<uint16_t>(op | toStep << 8));
    }

    // Ends the operation read at the start of the pass (operation and step
    // 0); a new operation posted meanwhile is left alone (false).
    bool finish(uint8_t op, uint8_t fromStep) {
        uint16_t expected = static_cast<uint16_t>(op | fromStep << 8);
        return word_.compare_exchange_strong(expected, 0);
    }

    // Posts an operation (step 0) only while the operation field is 0;
    // false when an operation is posted.
    bool post(uint8_t op) {
        uint16_t idle = word_.load();
        if (static_cast<uint8_t>(idle) != 0) return false;
        return word_.compare_exchange_strong(idle, op);
    }

    // Byte 6: an acknowledgement came from a card. takeAck() reads and
    // clears it in one step.
    void setAck(bool on) { ack_.store(on ? 1 : 0); }
    bool takeAck() { return ack_.exchange(0) != 0; }
    bool ack() const { return ack_.load() != 0; }
    // Bytes 30-31: the check result taken from matching search answers.
    uint16_t checkResult() const { return checkResult_.load(); }
    void setCheckResult(uint16_t v) { checkResult_.store(v); }

    // Bytes 2-35, the atomic ones too, to 0.
    void clearBytes() {
        for (uint8_t& b : bytes_) b = 0;
        ack_.store(0);
        checkResult_.store(0);
    }

    // Bytes 2-35 but the atomic ones.
    uint8_t& operator[](size_t i) {
        assert(plain(i, 1));
        return bytes_[i - PORT];
    }
    uint8_t operator[](size_t i) const {
        assert(plain(i, 1));
        return bytes_[i - PORT];
    }
    uint16_t u16(size_t off) const {
        assert(plain(off, 2));
        return rcv::u16(&bytes_[off - PORT]);
    }
    void setU16(size_t off, uint16_t v) {
        assert(plain(off, 2));
        rcv::put16(&bytes_[off - PORT], v);
    }
    uint32_t u32(size_t off) const {
        assert(plain(off, 4));
        return rcv::u32(&bytes_[off - PORT]);
    }
    void setU32(size_t off, uint32_t v) {
        assert(plain(off, 4));
        rcv::put32(&bytes_[off - PORT], v);
    }

private:
    // Whether bytes [off, off + n) are reached by offset.
    static constexpr bool plain(size_t off, size_t n) {
        return off >= PORT && off + n <= SIZE && !(off <= ACK && ACK < off + n) &&
               !(off < CHECK_RESULT + 2 && CHECK_RESULT < off + n);
    }
    std::atomic<uint16_t> word_{0};
    std::atomic<uint8_t> ack_{0};
    std::atomic<uint16_t> checkResult_{0};
    uint8_t bytes_[SIZE - PORT] = {};
};
extern SendPara g_send_para;

// ---- g_change --------------------------------------------------------------------
// Tick stamps and small task states of the FPGA manager's tasks.
constexpr int G_CHANGE_WORDS = 49;
namespace chg {
// Brightness task.
constexpr int BRI_ENABLED = 14, BRI_TICK = 15, BRI_LEVEL = 16, BRI_RELOAD = 17, BRI_SENT = 18;
// Power control.
constexpr int PWR_PERMIT = 21, PWR_WAIT_TICK = 22, PWR_READ_TICK = 23, PWR_SWITCH_TICK = 24,
              PWR_SIGNAL_TICK = 25;
// Multi-function card: sensor misses, its port group and address, the answer wait.
constexpr int VMF_MISSES = 26, VMF_GROUP = 27, VMF_DEST = 28, VMF_NEW_DATA = 29, VMF_EXPECT = 30,
              VMF_RESULT = 31;
constexpr int VBO_TICK = 32;        // + fpga: last V-by-One start step
constexpr int RESET_DONE_TICK = 38; // FPGA 0 reset released
constexpr int SUB_TICK = 47;        // + fpga: last register-23 sub-step of the power-up check
}  // namespace chg
extern std::atomic<uint32_t> g_change[G_CHANGE_WORDS];
