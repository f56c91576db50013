// Coverage-guided fuzz target of the frame codec and both frame cutters:
// arbitrary bytes go to the decoder, the encoder and the frame assembly of
// datagrams and of streams (TCP records, and serial records, whose smaller
// capacity long streams reach). Buffers are sized exactly, so the address
// sanitizer catches any byte written past them; the checks below catch
// counts above the input and codec round trips that are not stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/frame_scanners.h"
#include "comm/protocol_phy.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::vector<uint8_t> decode(const uint8_t* p, size_t n, unsigned char* complete) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
    const unsigned count = protocol_phy().data_transf_meaning(p, out.get(), static_cast<unsigned>(n), complete);
    require(count <= n);
    require(*complete <= 1);
    return std::vector<uint8_t>(out.get(), out.get() + count);
}

std::vector<uint8_t> encode(const uint8_t* p, size_t n) {
    const size_t cap = protocol_phy::frameCapacity(n);
    std::unique_ptr<uint8_t[]> out(new uint8_t[cap]);
    unsigned char flag = 1;
    const unsigned len = protocol_phy().data_re_transf_meaning(out.get(), p, static_cast<unsigned>(n), &flag);
    require(len <= cap && len >= n + 4 && flag == 0);
    return std::vector<uint8_t>(out.get(), out.get() + len);
}

// The input, repeated up to `total` bytes: long streams reach the limits of
// the accumulators.
std::vector<uint8_t> stream(const uint8_t* p, size_t n, size_t total) {
    std::vector<uint8_t> s;
    if (!n) return s;
    s.reserve(total);
    while (s.size() < total) s.insert(s.end(), p, p + std::min(n, total - s.size()));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 1. Decoder: count within the input; a complete body re-encodes and
    //    decodes to itself.
    unsigned char complete = 0;
    const std::vector<uint8_t> body = decode(data, size, &complete);
    if (complete) {
        require(body.size() + 2 <= size);
        const std::vector<uint8_t> again = encode(body.data(), body.size());
        unsigned char c2 = 0;
        require(decode(again.data(), again.size(), &c2) == body && c2 == 1);
    }
    // 2. Encoder: any bytes as a body survive the round trip.
    const std::vector<uint8_t> framed = encode(data, size);
    require(framed.size() <= 2 * size + 4);
    unsigned char c3 = 0;
    require(decode(framed.data(), framed.size(), &c3) == std::vector<uint8_t>(data, data + size) && c3 == 1);

    if (size < 2) return 0;
    // The first two bytes choose how the rest is cut into reads and how long
    // the stream runs.
    const size_t piece = 1 + data[0] * 37u;
    const size_t total = (data[1] & 0x80) ? 140000 : size - 2;
    const std::vector<uint8_t> s = stream(data + 2, size - 2, total);

    // 3. Frame assembly, as a datagram port and as a stream (TCP records;
    // UDP's are the same size), and as a serial port's stream.
    for (const int kind : {0, 1, 2}) {
        const bool stream = kind > 0;
        const size_t capacity = kind == 2 ? sizeof(Uart_Rec_Send_Data::data) : sizeof(Tcp_Rec_Send_Data::data);
        FrameAssembly datagrams(capacity);
        StreamAssembly bytes(capacity);
        BoundedList<Tcp_Rec_Send_Data> frames(4);
        const auto done = [&](const unsigned char* f, size_t len) {
            require(len <= capacity && len > 0 && f[len - 1] == 0x5A);
            queueFrame(frames, f, len, {7, 1});
        };
        for (size_t off = 0; off < s.size(); off += piece) {
            const size_t n = std::min(piece, s.size() - off);
            if (!stream) {
                datagrams.feed(s.data() + off, n, done);
                continue;
            }
            bytes.take(s.data() + off, n);
            while (bytes.next()) {
                require(bytes.length() > 0 && bytes.frame()[0] == 0xA5);
                done(bytes.frame(), bytes.length());
            }
            require(!bytes.pending());
        }
        require(frames.size() <= 4);
        while (!frames.empty()) {
            const Tcp_Rec_Send_Data& f = frames.front();
            require(f.len <= Tcp_Rec_Send_Data::DATA_SIZE && f.fd == 7);
            unsigned char c = 0;
            decode(f.data, f.len, &c);
            frames.pop_front();
        }
    }
    return 0;
}
