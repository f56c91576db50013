// The dispatcher of the command protocol: each transport hands it every
// checked body that is not passed through to the receiving cards. The command
// group (body byte 9) selects a handler from the group table; a handler
// writes its reply over the request from body offset 10 and returns the reply
// length N (0: no reply). Byte 10 of a reply is a status: 0 done, 1 refused.
//
// No handler reads past the body's `length` bytes, and no reply is longer
// than the buffer behind the body (`body_capacity`, set by the transport)
// or, framed with its escapes, than one send of the transport can carry
// (`frame_room`): a request that would need any of them is refused with
// status 1.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>

#include "comm/message_deal_4g.h"
#include "comm/slow_requests.h"

class fpga_manage;

// The 4G module's data window (RAM commands at 0xA1000000): 0xAA at 0 when
// valid, version as eight BCD digits at 1-4, ICCID at 5-24, IMSI at 25-39,
// IMEI at 40-54. Written through the RAM commands (by the module or a PC),
// and read by them and by the 4G properties' reader, each under
// Utils::_file_deal_mutex.
constexpr size_t G_4G_RAM_SIZE = 256;
extern unsigned char g_4G_RAM[G_4G_RAM_SIZE];

// Screen capture of the RAM commands (window 0x800000): 1 while a capture
// is being made; the length of the last captured PNG file (0 before any).
extern std::atomic<uint8_t> flag_varko;
extern uint32_t len_varko;
extern FILE* file_varko;
extern QString g_str_mac;

class message_deal {
public:
    message_deal() : deal_4g(new message_deal_4g()) {}
    ~message_deal() = default;
    message_deal(const message_deal&) = delete;
    message_deal& operator=(const message_deal&) = delete;

    // body: the frame body; length: its bytes before the check byte;
    // channel: the transport's code (4 the 4G port, 5 the PC transports).
    // The reply length N; 0 no reply (the header reply where the transport
    // sends one); NO_ANSWER none at all.
    int message_group_deal(unsigned char* body, unsigned int length, int channel);

    // ---- handlers of the group table ----
    int write_ram(unsigned char* body, unsigned int length);        // 0x60
    int read_ram(unsigned char* body, unsigned int length);         // 0x61
    int write_register(unsigned char* body, unsigned int length);   // 0xA0
    int read_register(unsigned char* body, unsigned int length);    // 0xA1
    int vedio_write_single_para(unsigned char* body, unsigned int length);   // 0xB0
    int cloud_text(unsigned char* body, unsigned int length);       // 0xC4
    int cmd_erase_flash(unsigned char* body, unsigned int length);  // 0x70
    int cmd_write_flash(unsigned char* body, unsigned int length);  // 0x71
    int cmd_read_flash(unsigned char* body, unsigned int length);   // 0x72
    int param_save(unsigned char* body, unsigned int length);       // 0x81
    int get_card_version(unsigned char* body, unsigned int length); // 0x82
    int get_card_uid(unsigned char* body, unsigned int length);     // 0x83
    int start_update(unsigned char* body, unsigned int length);     // 0x84
    int write_rtc_time(unsigned char* body, unsigned int length);   // 0x87
    int barcode_group(unsigned char* body, unsigned int length);    // 0xA2: set 30, read 31
    int net_eth_group(unsigned char* body, unsigned int length);    // 0xA4: set 1, search 3, information 16

    // ---- processor register actions ----
    // 0 when register r has an action (run with `mask`), 1 when it has none.
    int reg_cmd_run(unsigned r, uint8_t mask);
    // Register 11: bit 1 commits a PC-written image, bit 2 commits and
    // rewrites every user-mode file, bit 3 reloads the on-screen display.
    // The status of the reply: 1 when a commit could not be written to the
    // parameter file (the change stays in force and is written at the next
    // save that succeeds).
    int REG_mcu_flag(uint8_t bits);
    // Register 14: bit 0 installs the received application, bit 1 reboots,
    // bit 3 reloads the scaler's fonts.
    void RegUpdate0E(uint8_t bits);
    // Register 16: defaults for the settings (bit 0), the EDID and crop area
    // (bit 1), the picture controls (bit 4).
    void RegUpdate10(uint8_t bits);
    // Register 17: bit 0 asks for the SDI receiver's reset.
    void RegUpdate11(uint8_t bits);
    // The firmware-update dialog, shown / closed by the GUI thread.
    static void update_start();
    static void update_end();

    // FPGA 0's extend image: the brightness and the clock.
    static void FPGA_Ex_ram_update();
    static void Time_to_RAM();

    // File transfers (group 0xC0): byte 10 selects one of the ten below.
    // The group's handlers run one at a time, whatever the transport.
    // remove_store_temporaries, run at start before any transport, removes
    // what stores cut short by a restart left in the folders they write.
    static void remove_store_temporaries();
    int write_file_group(unsigned char* body, unsigned int length);
    int write_file_start(unsigned char* body, unsigned int length);
    int write_file_block(unsigned char* body, unsigned int length);
    int write_file_end(unsigned char* body, unsigned int length);
    int read_file_start(unsigned char* body, unsigned int length);
    int read_file_block(unsigned char* body, unsigned int length);
    int read_file_end(unsigned char* body, unsigned int length);
    int write_defined_file_start(unsigned char* body, unsigned int length);
    int read_defined_file_start(unsigned char* body, unsigned int length);
    int read_dir_file_para(unsigned char* body, unsigned int length);
    int delete_file_name(unsigned char* body, unsigned int length);

    // This transport's 4G text command handler.
    std::unique_ptr<message_deal_4g> deal_4g;

    // Bytes of the buffer behind `body` (set by the owning transport): no
    // handler writes a reply past it.
    size_t body_capacity = 0;
    // The longest frame one send of the owning transport carries, start,
    // escapes and end byte included (set by the transport; a UDP datagram,
    // a serial reply record): a reply whose frame would be longer is
    // refused rather than lost at the send.
    size_t frame_room = SIZE_MAX;

    // Set by a slow-request lane for its own dispatcher: a long erase does
    // one block a call (AGAIN until the last), so that the other requests
    // for the same flash go in between its blocks.
    bool serve_in_turns = false;

    using Handler = int (message_deal::*)(unsigned char* body, unsigned int length);
    // What a command gets while the program starts: from the parameter
    // image's load (the transports wait for it) until main has made the
    // managers (startup::ready()).
    enum class Early : uint8_t {
        // Served as at any time: the group acts only on what start-up has
        // loaded by then (settings, device identity and addresses, files,
        // the parameter image, the user-mode slots, the processor's
        // registers), or refuses itself as it does whenever what it needs
        // is missing. On the FPGA side, until the manager exists, the
        // handler gives the answer it gives once ready while the FPGA is
        // not up, which needs no manager (the FPGA is held in reset): reads
        // of the FPGA answer zeros, writes into it and a save are refused,
        // registers and the version's register fields read 0. What acts on
        // the manager's own blocks (command, extend) gets no answer, as
        // Silent.
        Served,
        // Served when addressed to the processor; on the FPGA side it needs
        // the FPGA manager and gets no answer.
        Processor,
        // It needs a manager: no answer, and the PC's retry covers those
        // seconds. Holding it would stop the port for the commands it can
        // serve (a wait in the transport's thread) or send its reply seconds
        // late, after the PC's retry; replies carry no sequence number, so
        // the PC would take it for the answer to a later request.
        Silent,
    };
    // The lane of a request that waits for slow work (a flash's erase,
    // program or busy wait, a shell command, a file's sync, the panel's
    // thread), by what it waits for; Lane::None for one served at once.
    using Lane = slow_requests::Lane;
    using LaneOf = Lane (*)(const unsigned char* body, unsigned int length);
    struct GroupEntry {
        uint8_t group;
        Handler handler;
        Early early;
        LaneOf lane;   // null: never slow
    };
    // The group table; a group without a row gets no reply.
    static const GroupEntry* group_table(size_t* count);

    // The lane of the request (`length` as for message_group_deal): a
    // transport has that lane serve a request that waits for slow work, and
    // serves its other peers meanwhile; Lane::None for the others.
    static Lane slow_lane(const unsigned char* body, unsigned int length);
    // The groups whose lane depends on the command.
    static Lane ram_read_lane(const unsigned char* body, unsigned int length);         // 0x61: a screen capture
    static Lane flash_write_lane(const unsigned char* body, unsigned int length);      // 0x70, 0x71: the target's flash
    static Lane flash_read_lane(const unsigned char* body, unsigned int length);       // 0x72
    static Lane save_lane(const unsigned char* body, unsigned int length);             // 0x81: its FPGA's flash
    static Lane register_write_lane(const unsigned char* body, unsigned int length);   // 0xA0
    static Lane barcode_lane(const unsigned char* body, unsigned int length);          // 0xA2: the set
    static Lane network_lane(const unsigned char* body, unsigned int length);          // 0xA4: the address set

    // A result of message_group_deal (and of a handler): no reply at all,
    // not even the header reply that some transports send for an empty one.
    // Far from any length and from the -1 an error path might return by
    // mistake, which the transports take as an empty reply.
    static constexpr int NO_ANSWER = std::numeric_limits<int>::min();
    // A result of a handler served in turns (serve_in_turns): it did part
    // of its work and left the rest in the request; the same body is to be
    // handed to it again, after the requests its lane took meanwhile.
    static constexpr int AGAIN = NO_ANSWER + 1;

    // The FPGA manager once main has made every manager; null before (main
    // may still be making it).
    static fpga_manage* fpga_manager();

private:
    // Largest reply data length N the body buffer holds and whose frame fits
    // one send when no byte needs an escape: checked before a handler reads.
    size_t reply_capacity() const;
    bool fitsReply(size_t n) const { return n <= reply_capacity(); }
    // Whether the frame of the reply of length N written at body, escapes
    // and check byte included, fits one send: checked once the data is there.
    bool replyFrameFits(const unsigned char* body, size_t n) const;
    int set_barcode(unsigned char* body, unsigned int length);
    int read_barcode(unsigned char* body, unsigned int length);
    int net_ip_set(unsigned char* body, unsigned int length);
    int net_eth_search(unsigned char* body, unsigned int length);
    int get_device_info(unsigned char* body, unsigned int length);
    int read_processor(unsigned char* body, uint32_t address, unsigned n);
    int write_fpga(unsigned char* body, uint32_t address, unsigned n);
    int read_fpga(unsigned char* body, uint32_t address, unsigned n);
    static void screen_capture();
};
