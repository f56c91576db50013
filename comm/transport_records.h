// Records the transports keep in their receive, frame and reply lists, and
// the codes that name the transport waiting for a receiving-card answer.
//
// A record's data is not cleared when it is made: only its first len bytes
// are ever read, and whoever fills it writes them. Clearing the whole buffer
// of every record cost more than the rest of a small request.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Where a card answer goes, packed field by field (no padding byte of the
// record goes in) into the bytes the FPGA manager keeps with the request
// (PcAsker::where, 24 bytes): the same origin always packs the same.
namespace origin_bytes {
template <class T>
inline unsigned char* put(unsigned char* at, const T& v) {
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}
template <class T>
inline const unsigned char* get(const unsigned char* at, T& v) {
    std::memcpy(&v, at, sizeof v);
    return at + sizeof v;
}
}  // namespace origin_bytes

// One serial read or one framed serial reply.
struct Uart_Rec_Send_Data {
    static constexpr size_t DATA_SIZE = 65556;
    using Origin = int;   // descriptor of the port
    Uart_Rec_Send_Data() noexcept {}
    unsigned char data[DATA_SIZE];
    int fd = -1;
    int len = 0;
    Origin origin() const { return fd; }
    void setOrigin(Origin o) { fd = o; }
    static void pack(const Origin& o, unsigned char* to) { origin_bytes::put(to, o); }
    static Origin unpack(const unsigned char* from) {
        Origin o;
        origin_bytes::get(from, o);
        return o;
    }
};

// One TCP read, one complete frame or one framed reply.
struct Tcp_Rec_Send_Data {
    static constexpr size_t DATA_SIZE = 131072;
    // The client socket, and which connection on it: a descriptor number
    // is given to a later connection once the client leaves.
    struct Origin {
        int fd;
        unsigned long conn;
    };
    Tcp_Rec_Send_Data() noexcept {}
    unsigned char data[DATA_SIZE];
    unsigned int len = 0;
    int fd = -1;
    unsigned long conn = 0;   // 0: any connection on fd (the client side)
    Origin origin() const { return {fd, conn}; }
    void setOrigin(Origin o) {
        fd = o.fd;
        conn = o.conn;
    }
    static void pack(const Origin& o, unsigned char* to) { origin_bytes::put(origin_bytes::put(to, o.fd), o.conn); }
    static Origin unpack(const unsigned char* from) {
        Origin o;
        origin_bytes::get(origin_bytes::get(from, o.fd), o.conn);
        return o;
    }
};

// One datagram, one complete frame or one framed reply.
struct Udp_Rec_Send_Data {
    static constexpr size_t DATA_SIZE = 131072;
    using Origin = sockaddr_in;   // the peer (its port; the address a reply goes to)
    Udp_Rec_Send_Data() noexcept {}
    unsigned char data[DATA_SIZE];
    unsigned int len = 0;
    sockaddr_in peer{};
    Origin origin() const { return peer; }
    void setOrigin(const Origin& o) { peer = o; }
    // The family, port and address (not the padding of sockaddr_in).
    static void pack(const Origin& o, unsigned char* to) {
        origin_bytes::put(origin_bytes::put(origin_bytes::put(to, o.sin_family), o.sin_port), o.sin_addr.s_addr);
    }
    static Origin unpack(const unsigned char* from) {
        Origin o{};
        origin_bytes::get(origin_bytes::get(origin_bytes::get(from, o.sin_family), o.sin_port), o.sin_addr.s_addr);
        return o;
    }
};

// Whether two origins are one asker.
inline bool sameOrigin(int a, int b) { return a == b; }
inline bool sameOrigin(const Tcp_Rec_Send_Data::Origin& a, const Tcp_Rec_Send_Data::Origin& b) {
    return a.fd == b.fd && a.conn == b.conn;
}
inline bool sameOrigin(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The transports' pass-through codes: which transport a pass-through came
// from, whose answer goes back through it.
enum PassbyTransPort : uint8_t {
    PASSBY_PC_SERIAL = 1,
    PASSBY_TCP = 2,
    PASSBY_UDP = 3,
    PASSBY_4G_SERIAL = 4,
};

// Dispatcher channels.
constexpr uint8_t CHANNEL_4G = 4;
constexpr uint8_t CHANNEL_PC = 5;

// The largest datagram a UDP reply can be.
constexpr size_t UDP_MAX_DATAGRAM = 65507;
