// Small helpers the socket servers share.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace socket_util {

// A socket of `type` with `option` (SO_REUSEADDR, SO_BROADCAST) set, bound to
// the device port `port` on any address (loopback on the host, shifted by the
// host's port offset). -1 on failure, after the "... error:%m" line and a
// level-1 log.
int openBound(int type, int protocol, int option, uint16_t port);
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
