// Locks that know their place in the program's lock order.
//
// Every lock that threads of the FPGA, command and scaler sides take inside
// one another has a rank below. A thread takes locks in rising rank only:
// while it holds a lock it never waits for one of the same or a lower rank.
// Some locks exist to be held across slow work (a flash erase, a shell
// command); they are marked SlowWork. Every other lock is held for short
// steps only: a thread that holds one never sleeps, never waits for the
// flash, a shell command or the cards, and never waits for a SlowWork lock
// (whoever holds that may hold it for as long as its slow work lasts).
//
// Where VP_LOCK_RANKS is set (the host's builds, which the tests run) each
// thread keeps the locks it holds, and a take out of order or a lock held
// where the thread blocks ends the program at once with a message that names
// both locks (or the lock and the wait). Elsewhere (the board) a Mutex is a
// plain std::mutex and the checks are empty.
//
// A Mutex works with std::lock_guard and std::unique_lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace lock_rank {

// The order, first taken first. Locks of one rank are never held together.
enum class Rank : uint8_t {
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
    FlashRecord = 70,   // fpga_manage::flash_rec_mutex: one flash record write at a time
    Flash = 80,         // a flash's own lock (fpga_drv): one flash operation at a time
    Reg = 90,           // fpga_manage::reg_mutex: the register image, the extend image
    Spi = 100,          // Utils::_spi_mutex: one SPI transfer group at a time
    SlowAnswers = 110,  // a transport's answers of slow requests, the slow-request queue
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
