// Locks that know their place in the program's lock order.
//
// Every lock that two of the program's threads share has a rank below. A
// thread takes locks in rising rank only: while it holds a lock it never
// waits for one of the same or a lower rank. A leaf (Rank::Leaf) is taken
// last: nothing is taken while one is held. Some locks exist to be held
// across slow work (a flash erase, a file's store, a shell command); they
// are marked SlowWork. Every other lock is held for short steps only: a
// thread that holds one never sleeps, never waits for a flash, a file's
// write or sync, a shell command, the panel's thread or the cards, and
// never waits for a SlowWork lock (whoever holds that may hold it for as
// long as its slow work lasts).
//
// A line appended to the log (writeLogMsg) is no blocking point: it is at
// most 512 bytes added to the file's cached pages, with no sync, and a
// thread may log under a short lock. A file's store (file_store::replace:
// write, sync, rename, the folder's sync), any fsync and an MTD's erase or
// write are blocking points.
//
// Where VP_LOCK_RANKS is set (the host's builds, which the tests run) each
// thread keeps the locks it holds, and a take out of order or a lock held
// where the thread blocks ends the program at once with a message that names
// both locks (or the lock and the wait). Elsewhere (the board) a Mutex is a
// plain std::mutex and the checks are empty.
//
// A Mutex works with std::lock_guard, std::unique_lock and
// std::condition_variable_any.
//
// The locks, in their order (S: may be held across slow work; every other
// lock is never held across slow work nor a wait for an S lock):
//
// rank lock                              guards; held by; also never held across
//   2  the file transfer group (S)       a transfer's state, buffer and digests; the slow-request thread for
//                                        each step of group 0xC0, across an end's store, sync, MTD erase
//                                        and write
//   3  ConfigEngine's store (S)          one write of the INI settings at a time; write_config_variants,
//                                        across the file's store (readers take only the values' leaf)
//   4  QevRamPara::save_mutex_ (S)       save_image's copy, write and file_image_; the panel's persist and
//                                        a PC's commit, across the parameter file's store
//   5  Utils::_file_deal_mutex (S)       the parameter, user-mode, OSD, alias, package, INI, WiFi and 4G
//                                        property files; whoever reads or stores them, across the store.
//                                        Never taken on a transport's thread; not held around an MTD's
//                                        erase or write (those run under the file transfer group alone)
//   7  c331_manage::para_mutex           the parameter image against the scaler's diff (pending_mutex in its
//      (pending_mutex before the         place, with pending_flag, until the manager exists); writers under
//      scaler manager exists)            the apply rule, a PC's staged writes and reads, the scaler's pass
//                                        to take its copy and to end; not across the chip's work (the pass
//                                        applies from its copy) nor a file's store
//  10  fpga_manage::para_record_mutex(S) the FPGAs' parameter records; a save across its erases, programs and
//                                        read-back; the load
//  20  fpga_manage::irq_mutex            the interrupt service, the pass-throughs' answers; not across a
//                                        send's wait, a wait for cards or a sleep
//  30  fpga_manage::bright_mutex         one brightness write at a time; not across its record's store nor
//                                        the image's copy of the FPGA's value (which waits for para_mutex)
//  35  fpga_manage::pc_sends             the pass-throughs' turns and reserved places; a send's one step,
//                                        whoever sends it; not across a busy pair's wait nor a log line
//  40  fpga_manage::para_image_mutex     the FPGAs' parameter images and RAMs, a send's one step
//  50  Utils::_system_mutex (S)          shell commands and the flags beside them, across the command
//  52  Utils::_fpga_multicast_mutex      the broadcast port set
//  54  a transport's card answers        card answers framed for a transport, not yet sent
//  56  fpga_manage::pc_answers           the pending pass-throughs
//  58  the card-answer entries           each transport's delivery entry
//  60  fpga_manage::cmd_mutex            the command block; not across its clock's shell command or the
//                                        records' erases (they run on a copy)
//  62  QevRamPara::source_info_mutex     the measured input table; the receivers' writes, the image's
//                                        snapshot, the power control's read
//  66  Utils::_led_para_init_mutex       the LED-size hand-over (g_set_led_para, g_set_led_setup); the
//                                        scaler's pass, the pages, the FPGA manager across one step of it
//                                        (a register write)
//  70  fpga_manage::flash_rec_mutex (S)  the schedule and brightness records, across their erases, programs
//  80  a flash's own lock (S)            one operation of flash A or B, across its busy wait
//  85  c331_manage::sfl_mutex (S)        the scaler's serial flash and OSD engine: one flash operation or
//                                        engine command, across its busy wait; the PC's flash commands, the
//                                        scaler's OSD
//  90  fpga_manage::reg_mutex            the register image, the extend image
//  95  Utils::_c331_bnk_mutex            one whole scaler register access (bank select and data frames)
// 100  Utils::_spi_mutex                 one SPI transfer group
// 110  a transport's slow answers        answers of slow requests handed back
// leaf QevRamPara's stage, saved copy    the staged PC writes against the scaler's pass; RAM_SAVED_IMAGE
// leaf Utils::_bri_set_mutex             the brightness hand-off from the scaler to the FPGA manager
// leaf Utils::_test_signal_mutex         sig_update_para posted from a thread other than the panel's (the
//                                        panel's thread runs its receivers directly, with no lock held)
// leaf Utils::_source_init_mutex,        the source manager's start-up state, the ports' status words, the
//      _check_nosig_mutex,               inputs' timing records
//      _source_hdminfo_mutex
// leaf the 4G module's properties        g_4G_property, g_4G_RAM; a reader across its read of the property
//                                        file (a small read, no store); a setProperty's store runs without it
// leaf ConfigEngine's values             the settings' current values
// leaf the slow-request lane             its queue
// leaf the save log                      the parameter save's refusal log
// leaf the recovery file's name,         rcv_recovery's file name; the package folders' lists
//      the package lists
// leaf the WiFi settings                 K58_WIFI_CONFIG's fields
// leaf the 13769 replies                 the WiFi module's reply queue
// leaf a serial collector's records      uart_analysis's records
// leaf the start-up stage                startup's stage against its waiters
// leaf Utils::_usleep_mutex (S)          usleep_mutex, across its sleep
// leaf a serial port's send (S)          one send on the RS-485 line, across its turn-around and write
#pragma once

#include <cstdint>
#include <mutex>

namespace lock_rank {

// The order, first taken first. Locks of one rank are never held together.
enum class Rank : uint8_t {
    FileGroup = 2,      // message_file's file group: a file transfer's steps
    ConfigStore = 3,    // ConfigEngine's store: one store of the INI settings at a time
    ImageSave = 4,      // QevRamPara::save_mutex_: save_image's copy and write
    Files = 5,          // Utils::_file_deal_mutex: the files the device keeps
    ScalerPara = 7,     // c331_manage::para_mutex (or pending_mutex): the parameter image's writers
    ParaRecord = 10,    // fpga_manage::para_record_mutex: a save or the load on the flash record
    Irq = 20,           // fpga_manage::irq_mutex: the interrupt service and the pass-through
    Bright = 30,        // fpga_manage::bright_mutex: one brightness write at a time
    PcSends = 35,       // fpga_manage::pc_send_mutex_: a pass-through's turn and its send's step
    ParaImage = 40,     // fpga_manage::para_image_mutex: the FPGA's images and RAMs
    System = 50,        // Utils::_system_mutex: shell commands and the flags beside them
    Multicast = 52,     // Utils::_fpga_multicast_mutex: the broadcast port set
    CardAnswers = 54,   // a transport's card answers not yet sent
    PcAnswers = 56,     // fpga_manage::pc_answers: the pending pass-throughs' table
    AnswerEntries = 58, // the transports' entries for the cards' answers
    Cmd = 60,           // fpga_manage::cmd_mutex: the command block
    SourceInfo = 62,    // QevRamPara::source_info_mutex: the measured input table
    LedSize = 66,       // Utils::_led_para_init_mutex: the LED-size hand-over
    FlashRecord = 70,   // fpga_manage::flash_rec_mutex: one flash record write at a time
    Flash = 80,         // a flash's own lock (fpga_drv): one flash operation at a time
    ScalerFlash = 85,   // c331_manage::sfl_mutex: the scaler's serial flash and OSD engine
    Reg = 90,           // fpga_manage::reg_mutex: the register image, the extend image
    ScalerBank = 95,    // Utils::_c331_bnk_mutex: one whole scaler register access
    Spi = 100,          // Utils::_spi_mutex: one SPI transfer group at a time
    SlowAnswers = 110,  // a transport's answers of slow requests
    Leaf = 255,         // taken last: nothing is taken while a leaf is held
};

// Whether a lock may be held across slow work.
enum class Across : bool { Never = false, SlowWork = true };

// A blocking point: the calling thread is about to sleep or wait for slow
// work (`what` names it). Ends the program when the thread holds a lock not
// marked SlowWork.
#ifdef VP_LOCK_RANKS
void blocking(const char* what);
#else
inline void blocking(const char*) {}
#endif

// While one lives on a thread, that thread's blocking points (and its takes
// of SlowWork locks) are not checked; the order still is. For a place that
// must block with a short-step lock held, naming why; the program has none
// today.
class AllowBlocking {
public:
#ifdef VP_LOCK_RANKS
    explicit AllowBlocking(const char* why);
    ~AllowBlocking();
#else
    explicit AllowBlocking(const char*) {}
#endif
    AllowBlocking(const AllowBlocking&) = delete;
    AllowBlocking& operator=(const AllowBlocking&) = delete;
};

#ifdef VP_LOCK_RANKS

class Mutex {
public:
    constexpr Mutex(const char* name, Rank rank, Across across = Across::Never) noexcept
        : name_(name), rank_(rank), slow_(across == Across::SlowWork) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

    const char* name() const { return name_; }
    Rank rank() const { return rank_; }
    bool slowWork() const { return slow_; }

private:
    std::mutex m_;
    const char* name_;
    Rank rank_;
    bool slow_;
};

#else

class Mutex : public std::mutex {
public:
    constexpr Mutex(const char*, Rank, Across = Across::Never) noexcept {}
};

#endif

}  // namespace lock_rank
