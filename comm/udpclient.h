// A UDP request/answer client for a local service on port 9764 (nothing in
// the program uses it).
#pragma once

#include <string>

class UdpClient {
public:
    UdpClient();
    ~UdpClient();
    // Sends *data to 127.0.0.1:9764, then waits up to 31 times 200 ms for a
    // datagram (at most 2048 bytes) from there, which becomes `reply`. The
    // byte count of the reply, 0 when none came, -1 on a failed send or
    // receive.
    int udpSendData(std::string* data, std::string& reply);

    static constexpr unsigned short SERVICE_PORT = 9764;
    static constexpr int WAITS = 31;
    static constexpr int WAIT_MS = 200;
    static constexpr size_t REPLY_MAX = 2048;

private:
    int fd_ = -1;
};
