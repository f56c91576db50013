// Small helpers the socket servers share.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace socket_util {

// A server's port at start. Another socket may hold it for a moment (an
// instance of the program that is still closing): the start tries again
// every PORT_RETRY_MS on the program's clock, PORT_TRIES times at most, and
// says so on standard output and in the log, under the port's `name` ("UDP
// command port 5008"): that it waits, then that it has the port, or that it
// has not and the device runs without it.
constexpr unsigned PORT_RETRY_MS = 250;
constexpr unsigned PORT_WAIT_S = 15;
constexpr unsigned PORT_TRIES = PORT_WAIT_S * 1000 / PORT_RETRY_MS;

// One try: a socket of `type` with `option` (SO_REUSEADDR, SO_BROADCAST)
// set, bound to the device port `port` on any address (loopback on the host,
// shifted by the host's port offset). -1 on failure: with errno EADDRINUSE
// and no line when another socket holds the port (waitForServerPort then
// waits for it); after a line that the device runs without the port for any
// other failure.
int tryServerPort(int type, int protocol, int option, uint16_t port, const std::string& name);
// After tryServerPort found the port held: tries again, until a try binds,
// the last fails, or stopFd (when not -1) is readable (then quietly). The
// socket, or -1.
int waitForServerPort(int type, int protocol, int option, uint16_t port, const std::string& name, int stopFd = -1);
// Both: the socket, or -1 once the port is given up.
int openServerPort(int type, int protocol, int option, uint16_t port, const std::string& name);
// A wait without a time-out: it ends by input or by the stop.
constexpr unsigned WAIT_FOREVER = ~0u;
// poll() over `n` descriptors with a limit in microseconds (WAIT_FOREVER: no
// limit): the number of ready descriptors, 0 on time-out, -1 on error. A
// signal that interrupts it does not end it: it waits on for the time left.
// So do the waits below, which are made of it.
int pollFor(pollfd* fds, size_t n, unsigned waitUs);
// Waits up to waitUs (WAIT_FOREVER: no limit) for fd to be readable, or until
// stopFd (when not -1) is: 1 ready, 0 not (time-out or stop), -1 error.
int waitReadable(int fd, unsigned waitUs, int stopFd = -1);
// Waits up to waitUs for one of `events` on fd, or until stopFd is readable:
// fd's poll events, 0 on time-out or stop, -1 on error.
int waitEvents(int fd, short events, unsigned waitUs, int stopFd = -1);
// The host address and port a socket is bound to, "127.0.0.1:5013".
const char* boundName(int fd, char* buf, size_t size);
bool debugOn();

}  // namespace socket_util
