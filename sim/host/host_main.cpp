// Host launcher: sets up the simulated board from the environment the run
// script gives (VP_ROOT, VP_TRACE, VP_EXIT_AFTER), then runs the device's own
// main. Ctrl-C and the exit time stop the event loop cleanly.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/host.h"
#include "platform/pf.h"
#include "sim/board.h"
#include "platform/panel_stack.h"
#include "sim/usb_stick.h"

int vp_device_main(int argc, char** argv);

// Every server of this process listens on loopback only, the VNC front panel
// included (Qt's VNC platform binds the wildcard address): a bind to the
// wildcard address becomes a bind to loopback.
extern "C" int bind(int fd, const struct sockaddr* addr, socklen_t len) {
    if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        sockaddr_in a;
        std::memcpy(&a, addr, sizeof a);
        if (a.sin_addr.s_addr == htonl(INADDR_ANY)) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return static_cast<int>(::syscall(SYS_bind, fd, &a, sizeof a));
    }
    if (addr && addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        sockaddr_in6 a;
        std::memcpy(&a, addr, sizeof a);
        if (IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr)) {
            // A dual-stack wildcard socket: the IPv4-mapped loopback address
            // keeps it reachable at 127.0.0.1.
            static const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
            std::memcpy(&a.sin6_addr, mapped, sizeof mapped);
        }
        return static_cast<int>(::syscall(SYS_bind, fd, &a, sizeof a));
    }
    return static_cast<int>(::syscall(SYS_bind, fd, addr, len));
}

namespace {
// Written by the signal handler (an eventfd write is safe there): it wakes the
// stop watcher.
int g_stopFd = -1;

void onSignal(int) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopFd, &one, sizeof one);
}

// How long a stop waits for the event loop to end before the process
// leaves without it.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Sleeps until a stop is requested (a signal, or the exit time when one is
// given), then asks the Qt event loop to end: the process leaves when the
// device's main returns. The panel's thread comes back to its loop between
// any two of its events (the program posts it no more than one of each
// kind); should it not within kStopGrace (an event that does not end), the
// process leaves anyway: a stop then cuts what runs, as a power cut would,
// which every store of the program survives.
void stopWatcher(double exitAfter) {
    pf::nameThread("sim stop");
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(exitAfter));
    pollfd p = {g_stopFd, POLLIN, 0};
    for (;;) {
        int ms = -1;
        if (exitAfter > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            ms = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        const int r = ::poll(&p, 1, ms);
        if (r > 0 || (r < 0 && errno != EINTR)) break;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
        std::this_thread::sleep_for(kStopGrace);
        std::fprintf(stderr, "stop: the event loop did not end within %lld s; leaving without it\n",
                     static_cast<long long>(kStopGrace.count()));
    }
    // Stopped before the event loop exists, or it did not end: leave now.
    pf::shutdown();
    std::_Exit(0);
}
}  // namespace

int main(int argc, char** argv) {
    pf::configureFromEnvironment();
    sim::Board::install();
    sim::watchUsbStickFolder();
    std::printf("device root: %s\n", pf::root().c_str());
    std::fflush(stdout);

    g_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const char* ea = std::getenv("VP_EXIT_AFTER");
    std::thread(stopWatcher, ea ? std::atof(ea) : 0.0).detach();

    // Pages stack on the window as on the device's screen, whatever the display.
    pf::PanelStack::installAtStart();
    int rc = vp_device_main(argc, argv);
    pf::shutdown();
    std::fflush(stdout);
    // Worker threads poll for ever, as on the device: leave without running
    // static destructors under them.
    std::_Exit(rc);
}
