// Host side of the platform seam: what the simulated board and the tests use
// to stand in for the device. Not compiled into the board build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

namespace pf {

// A simulated device node. pf::open() of its path hands out a descriptor
// whose calls land here. Each returns what the system call would, with errno
// set on failure.
class Device {
public:
    virtual ~Device() = default;
    // Called on every open; return 0 or a positive errno to refuse (absent).
    virtual int onOpen(int flags) { (void)flags; return 0; }
    virtual void onClose() {}
    virtual int ioctl(unsigned long request, void* arg);
    virtual ssize_t pread(void* buf, size_t n, off_t off);
    virtual ssize_t pwrite(const void* buf, size_t n, off_t off);
    // Memory behind an mmap of [off, off+len); nullptr refuses the mapping.
    virtual void* mmap(size_t len, off_t off);
    // Streams (no file position) keep pos at 0.
    virtual bool seekable() const { return true; }
};

void attach(const std::string& devicePath, std::shared_ptr<Device> dev);
void detach(const std::string& devicePath);
void detachAll();
std::shared_ptr<Device> attached(const std::string& devicePath);

// ---- memory-mapped registers -------------------------------------------------
namespace mem {
// Called after every write through pf::Reg16 with the register's offset in
// its window and the value, so a model can follow a line (a reset) that
// changes between its accesses.
void setWriteListener(std::function<void(uint32_t offset, uint16_t value)> f);
// Called by a model after it changed an input line it drives (an FPGA's
// interrupt output): the program's waits on that line (pf::LineWait) wake.
void lineChanged(uint32_t offset);
}  // namespace mem

// ---- bus trace ------------------------------------------------------------
namespace trace {
// Start writing to a file (the run's sim/trace.log); folds repeats, stops at
// 64 MiB with "# truncated".
void openFile(const std::string& hostPath);
// Keep the (folded) lines in memory too, for tests.
void capture(bool on);
std::vector<std::string> captured();
void clear();
bool active();
void line(const std::string& text);
// "<dev> w <bytes>" or "<dev> x <tx> | <rx>"
void transfer(const std::string& dev, const uint8_t* tx, size_t n, const uint8_t* rx);
std::string hex(const uint8_t* p, size_t n);
void flush();
}  // namespace trace

// ---- shell ------------------------------------------------------------------
namespace shell {
// Every command passed to pf::system / pf::popen, in order; when it reaches
// kHistoryLimit commands the older half is dropped (the run's shell.log keeps
// them all).
constexpr size_t kHistoryLimit = 1u << 16;
std::vector<std::string> history();
void clearHistory();
void openLog(const std::string& hostPath);   // the run's sim/shell.log
// Output a recorded popen() command gives; default: nothing.
void setResponder(std::function<std::string(const std::string&)> f);
// Exit status a recorded (not performed) command reports; default 0.
void setStatus(std::function<int(const std::string&)> f);
// Whether the host performs (true) or only records (false) this command.
bool performs(const std::string& command);
}  // namespace shell

// ---- clock --------------------------------------------------------------------
namespace clock {
// Virtual time: sleeps return at once and advance the clock instead.
void setVirtual(bool on);
bool isVirtual();
uint64_t nowUs();
void advanceUs(uint64_t us);
// Runs `f` once, when the clock reaches `atUs` (as nowUs() counts): under
// virtual time in the thread whose sleep or advance carries the clock to it,
// else on the host's timer thread at that time. Timers due at the same time
// run in the order they were set. `f` runs with no lock of the clock held;
// it must not wait for the thread that set it. For what a model does later
// on its own (a peer's answer a round trip after the frame went out).
void callAt(uint64_t atUs, std::function<void()> f);
// Called with the number of 10 ms boundaries crossed by virtual time.
void setTickListener(std::function<void(unsigned)> f);
// The device's wall clock (pf::wallTime): set to `secs` since the epoch, and
// its offset in seconds from the host's own time.
void setWallTime(int64_t secs);
int64_t wallOffset();
// Takes the date of a `date "YYYY-M-D h:m:s"` command (as the shell would
// set it, local time); false when the text is not such a date.
bool takeDateCommand(const std::string& dateText);
}  // namespace clock

// ---- serial ports (pseudo-terminals) ----------------------------------------------
namespace serial {
// Host path of the terminal a peer opens to talk to the device's port.
std::string peerPath(const std::string& devicePath);
// Modem lines last set through TIOCMSET/TIOCMBIS/TIOCMBIC (recorded).
int modemLines(const std::string& devicePath);
// Every change of the lines, with the number of writes made to the port
// before it (so a test sees which lines a write went out under).
struct LineChange {
    int lines;
    unsigned long writesBefore;
};
std::vector<LineChange> modemHistory(const std::string& devicePath);
void clearModemHistory();
}  // namespace serial

// ---- faults of plain files ---------------------------------------------------
namespace fault {
// While set, the call fails with EIO on files outside the simulated devices
// (write, fsync) or for every path (rename); Corrupt: writes to such files
// succeed but store their first byte inverted.
enum class FileOp { Write, Fsync, Rename, Corrupt };
void setFileFault(FileOp op, bool on);
void clearFileFaults();
// Called just before every write to a plain file, every fsync of a plain
// file or folder and every rename, with that operation (Write, Fsync,
// Rename), in the thread that makes it: a test stops the process there, as
// a kill or a power cut at that moment would. Set and cleared while no
// other thread writes files; nullptr removes it.
void setFileHook(std::function<void(FileOp op)> hook);
}  // namespace fault

// ---- kernel uevents ---------------------------------------------------------
namespace uevent {
// Deliver one message, in the kernel's format ("add@/devices/..\0KEY=..\0"),
// to every netlink socket the program opened.
void inject(const std::string& message);
}  // namespace uevent

// ---- network ------------------------------------------------------------------
// Sets the offset pf::port adds (in place of VP_PORT_OFFSET): test programs
// that run side by side each take their own.
void setPortOffset(int offset);
int portOffsetInUse();

// Reads VP_ROOT, VP_TRACE and VP_PORT_OFFSET and opens the run's logs under
// the root (sim/shell.log always, sim/trace.log with VP_TRACE); called by the
// host launcher.
void configureFromEnvironment();
// Flushes the trace and shell logs.
void shutdown();

}  // namespace pf
