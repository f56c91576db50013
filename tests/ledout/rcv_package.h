// Builds receiving-card packages for tests: recovery packages ("JYFX") with
// screens, nets, cards and their operation records, and scan files ("JYFR").
// Every piece's position is kept by name in `at`, so a test can cut the file
// inside a piece or patch a field to make a damaged or hostile package.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ledout/rcv_recovery_file.h"

namespace rcvpkg {

// A growing little-endian byte image.
struct Bytes {
    std::vector<uint8_t> b;
    size_t size() const { return b.size(); }
    void fit(size_t n) {
        if (b.size() < n) b.resize(n, 0);
    }
    void put8(size_t at, uint8_t v) {
        fit(at + 1);
        b[at] = v;
    }
    void put16(size_t at, uint16_t v) {
        put8(at, v & 0xFF);
        put8(at + 1, v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    void put(size_t at, const std::vector<uint8_t>& data) {
        fit(at + data.size());
        std::copy(data.begin(), data.end(), b.begin() + at);
    }
    std::string str() const { return std::string(b.begin(), b.end()); }
};

struct Record {
    uint8_t type = 1;
    uint8_t target = 1;
    uint32_t addr = 0;
    uint32_t time = 100;
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataLen;   // differs from data.size() when set
};

// One record of `type` for `target` with its data (time 100).
inline Record record(uint8_t type, uint8_t target, std::vector<uint8_t> data, uint32_t addr = 0) {
    Record r;
    r.type = type;
    r.target = target;
    r.data = std::move(data);
    r.addr = addr;
    r.time = 100;
    return r;
}

struct Net {
    uint16_t ledx = 0;
    std::vector<std::vector<Record>> cards;   // records per card
};

struct Screen {
    uint32_t configId = 0;
    std::vector<Net> nets;        // position operations (type-11 file)
    std::vector<Record> para;     // receiving-card parameters (type-12 file)
    bool xy = true;               // false: the screen has no position block
};

// Writes a block of records at `start` (count, 2 unused bytes, records) with
// their data from `data` on; data offsets are relative to `base`. Returns the
// end of the data.
inline size_t writeRecords(Bytes& out, size_t start, size_t data, size_t base,
                           const std::vector<Record>& recs, std::map<std::string, size_t>& at,
                           const std::string& name) {
    at[name] = start;
    out.put16(start, static_cast<uint16_t>(recs.size()));
    out.put16(start + 2, 0);
    out.fit(start + 4 + 18 * recs.size());
    for (size_t k = 0; k < recs.size(); ++k) {
        const Record& r = recs[k];
        const size_t rec = start + 4 + 18 * k;
        at[name + ".rec" + std::to_string(k)] = rec;
        at[name + ".data" + std::to_string(k)] = data;
        out.put32(rec, static_cast<uint32_t>(data - base));
        out.put32(rec + 4, r.dataLen ? *r.dataLen : static_cast<uint32_t>(r.data.size()));
        out.put32(rec + 8, r.addr);
        out.put32(rec + 12, r.time);
        out.put8(rec + 16, r.type);
        out.put8(rec + 17, r.target);
        out.put(data, r.data);
        data += r.data.size();
    }
    out.fit(data);
    return data;
}

// A recovery package. Pieces are named: "table", "S" (screen file),
// "screen<i>" (ID info), "X" (position file), "xy<i>" (screen block),
// "net<i>.<n>" (net entry), "netblock<i>.<n>", "card<i>.<n>.<c>" with
// ".rec<k>" and ".data<k>", "D" (smart-debugging file), "smart<i>" with
// ".rec<k>" and ".data<k>".
struct Package {
    std::vector<Screen> screens;
    std::map<std::string, size_t> at;

    std::string build() {
        at.clear();
        bool anyXy = false, anyPara = false;
        for (const Screen& s : screens) {
            anyXy |= s.xy && !s.nets.empty();
            anyPara |= !s.para.empty();
        }
        std::vector<uint8_t> types = {10};
        if (anyXy) types.push_back(11);
        if (anyPara) types.push_back(12);

        Bytes out;
        out.put8(0, 'J');
        out.put8(1, 'Y');
        out.put8(2, 'F');
        out.put8(3, static_cast<uint8_t>(types.size()));
        at["table"] = 4;
        const size_t S = 4 + 12 * types.size();
        at["S"] = S;
        const size_t screenEnd = S + 32 + 52 * screens.size();
        out.fit(screenEnd);
        out.put8(S + 20, static_cast<uint8_t>(screens.size()));

        // Position file.
        const size_t X = screenEnd;
        size_t end = X;
        std::vector<uint32_t> xyOffset(screens.size()), xyLen(screens.size());
        if (anyXy) {
            at["X"] = X;
            out.put(X, {'X', 'Y', 'H', 'D'});
            out.fit(X + 16);
            end = X + 16;
            for (size_t i = 0; i < screens.size(); ++i) {
                const Screen& s = screens[i];
                if (!s.xy || s.nets.empty()) continue;
                const std::string si = std::to_string(i);
                const size_t block = end;
                at["xy" + si] = block;
                xyOffset[i] = static_cast<uint32_t>(block - X);
                out.put16(block, static_cast<uint16_t>(s.nets.size()));
                size_t p = block + 4 + 12 * s.nets.size();
                out.fit(p);
                for (size_t n = 0; n < s.nets.size(); ++n) {
                    const std::string sn = si + "." + std::to_string(n);
                    const size_t entry = block + 4 + 12 * n;
                    at["net" + sn] = entry;
                    at["netblock" + sn] = p;
                    const size_t netStart = p;
                    // Card blocks first, then every card's record data.
                    size_t dataStart = p;
                    for (const auto& card : s.nets[n].cards) dataStart += 4 + 18 * card.size();
                    size_t data = dataStart;
                    size_t cardAt = p;
                    for (size_t c = 0; c < s.nets[n].cards.size(); ++c) {
                        const auto& recs = s.nets[n].cards[c];
                        const std::string name = "card" + sn + "." + std::to_string(c);
                        data = writeRecords(out, cardAt, data, netStart, recs, at, name);
                        cardAt += 4 + 18 * recs.size();
                    }
                    out.fit(data);
                    out.put16(entry, s.nets[n].ledx);
                    out.put16(entry + 2, static_cast<uint16_t>(s.nets[n].cards.size()));
                    out.put32(entry + 4, static_cast<uint32_t>(netStart - block));
                    out.put32(entry + 8, static_cast<uint32_t>(data - netStart));
                    p = data;
                }
                xyLen[i] = static_cast<uint32_t>(p - block);
                end = p;
            }
        }

        // Smart-debugging file.
        const size_t D = end;
        std::vector<uint32_t> paraOffset(screens.size()), paraLen(screens.size());
        if (anyPara) {
            at["D"] = D;
            for (size_t i = 0; i < screens.size(); ++i) {
                if (screens[i].para.empty()) continue;
                const size_t block = end;
                paraOffset[i] = static_cast<uint32_t>(block - D);
                end = writeRecords(out, block, block + 4 + 18 * screens[i].para.size(), block,
                                   screens[i].para, at, "smart" + std::to_string(i));
                paraLen[i] = static_cast<uint32_t>(end - block);
            }
        }

        // Screen head, ID infos and the table.
        uint32_t totalXy = 0, totalPara = 0;
        for (size_t i = 0; i < screens.size(); ++i) {
            const size_t info = S + 32 + 52 * i;
            at["screen" + std::to_string(i)] = info;
            out.put32(info, screens[i].configId);
            out.put32(info + 4, static_cast<uint32_t>(screens[i].nets.size()));
            out.put32(info + 36, paraOffset[i]);
            out.put32(info + 40, paraLen[i]);
            out.put32(info + 44, xyOffset[i]);
            out.put32(info + 48, xyLen[i]);
            totalXy += xyLen[i];
            totalPara += paraLen[i];
        }
        out.put32(S + 4, totalPara);
        out.put32(S + 12, totalXy);
        const size_t starts[] = {S, X, D};
        const size_t ends[] = {screenEnd, D, end};
        for (size_t e = 0; e < types.size(); ++e) {
            const size_t idx = types[e] - 10;
            out.put8(4 + 12 * e, types[e]);
            out.put32(4 + 12 * e + 4, static_cast<uint32_t>(ends[idx] - starts[idx]));
            out.put32(4 + 12 * e + 8, static_cast<uint32_t>(starts[idx]));
        }
        image = out;
        return out.str();
    }

    Bytes image;   // the last build
};

// A scan file: 16-byte head "JYFR", the block at 16 (pieces "block",
// "block.rec<k>", "block.data<k>").
struct ScanFile {
    std::vector<Record> ops;
    std::map<std::string, size_t> at;
    std::string build() {
        at.clear();
        Bytes out;
        out.put(0, {'J', 'Y', 'F', 'R'});
        out.fit(16);
        at["block"] = 16;
        writeRecords(out, 16, 16 + 4 + 18 * ops.size(), 16, ops, at, "block");
        return out.str();
    }
};

// What card c of a sample net gets: its position (x = 16 c at 0x180), a
// register (5 := 0x50 + c) and a save.
inline std::vector<Record> cardOps(uint8_t c) {
    return {record(RCV_OP_WRITE, RCV_TARGET_RAM, {static_cast<uint8_t>(c * 16), 0, 0, 0}, 0x180),
            record(RCV_OP_WRITE, RCV_TARGET_REGISTER, {5, 0xFF, 1, static_cast<uint8_t>(0x50 + c)}),
            record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})};
}

// A sample package: one screen of configuration `config` with parameters for
// every card (40 bytes 0xC3 at 0x2000 and a save), then one net on each of
// the ports 0 .. ports - 1 with `cards` cards of cardOps.
inline Package samplePackage(uint32_t config, int ports, int cards) {
    Package p;
    Screen s;
    s.configId = config;
    s.para = {record(RCV_OP_WRITE, RCV_TARGET_RAM, std::vector<uint8_t>(40, 0xC3), 0x2000),
              record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})};
    for (int port = 0; port < ports; ++port) {
        Net net;
        net.ledx = static_cast<uint16_t>(port);
        for (int c = 0; c < cards; ++c) net.cards.push_back(cardOps(static_cast<uint8_t>(c)));
        s.nets.push_back(net);
    }
    p.screens = {s};
    return p;
}

// A sample scan file: 1, 2, 3, 4, 5 at 0x3000, register 1 := 0x21, a save.
inline std::string sampleScan() {
    ScanFile scan;
    scan.ops = {record(RCV_OP_WRITE, RCV_TARGET_RAM, {1, 2, 3, 4, 5}, 0x3000),
                record(RCV_OP_WRITE, RCV_TARGET_REGISTER, {1, 0xFF, 1, 0x21}),
                record(RCV_OP_RAM2FLASH, RCV_TARGET_FLASH, {})};
    return scan.build();
}

}  // namespace rcvpkg
