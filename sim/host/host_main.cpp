// Host launcher: sets up the simulated board from the environment the run
// script gives (VP_ROOT, VP_TRACE, VP_EXIT_AFTER), then runs the device's own
// main. Ctrl-C and the exit time stop the event loop cleanly.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <netinet/in.h>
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
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

// Asks the Qt event loop to end once it exists and a stop was requested.
void stopWatcher(double exitAfter) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (exitAfter > 0 && elapsed >= exitAfter) g_stop = true;
        if (g_stop) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
                return;
            }
            // Stopped before the event loop exists: leave at once.
            pf::shutdown();
            std::_Exit(0);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    pf::configureFromEnvironment();
    sim::Board::install();
    sim::watchUsbStickFolder();
    std::printf("device root: %s\n", pf::root().c_str());
    std::fflush(stdout);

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
