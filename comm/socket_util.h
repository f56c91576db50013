// Small helpers the socket servers share.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace socket_util {

// A socket of `type` with `option` (SO_REUSEADDR, SO_BROADCAST) set, bound to
// the device port `port` on any address (loopback on the host, shifted by the
// host's port offset). -1 on failure, after the "... error:%m" line and a
// level-1 log.
int openBound(int type, int protocol, int option, uint16_t port);
// Waits up to waitUs for fd to be readable: 1 ready, 0 not, -1 error.
int waitReadable(int fd, unsigned waitUs);
// The host address and port a socket is bound to, "127.0.0.1:5013".
const char* boundName(int fd, char* buf, size_t size);
bool debugOn();

}  // namespace socket_util
