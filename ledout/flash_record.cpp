#include "flash_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/logMsg.h"
#include "core/utils.h"
#include "ledout/fpga_drv.h"

namespace {
constexpr unsigned kFirstKind = 0;   // 4 KB erase

void put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Sequence numbers wrap: a is newer than b when it lies less than half the
// range ahead.
bool newer(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

uint32_t addressOf(uint32_t sector, uint32_t offset) { return sector * flash_record::SECTOR_SIZE + offset; }

// The seal of a record: mark, number, length, then the CRC-32 of those
// twelve bytes followed by the record's bytes.
void makeSeal(uint8_t* seal, uint32_t number, const uint8_t* bytes, uint32_t length) {
    std::vector<uint8_t> covered(12 + length);
    put32(covered.data(), flash_record::SEAL_MARK);
    put32(covered.data() + 4, number);
    put32(covered.data() + 8, length);
    std::memcpy(covered.data() + 12, bytes, length);
    std::memcpy(seal, covered.data(), 12);
    put32(seal + 12, Utils::calcCRC32(covered.data(), unsigned(covered.size())));
}

std::string sectorText(uint32_t sector) { return "sector " + std::to_string(sector); }
}  // namespace

flash_record::Sector flash_record::look(fpga_drv& d, uint32_t sector, unsigned unsealedLength) {
    Sector s;
    uint8_t tail[2 + SEAL_SIZE];   // the withdrawn and done marks, then the seal
    if (d.FPGA_SPI_FLASH_VBYONE_READ(select_, addressOf(sector, WITHDRAWN_AT), sizeof tail, tail) != 1) return s;
    // Done only when marked whole and not withdrawn in the least: a mark cut
    // short leaves the copy to win over the own sector's record.
    s.done = tail[1] == DONE && tail[0] == 0xFF;
    const uint8_t* seal = tail + 2;
    if (std::all_of(seal, seal + SEAL_SIZE, [](uint8_t b) { return b == 0xFF; })) {
        s.bytes.assign(std::max(1u, unsealedLength), 0xFF);
        if (d.FPGA_SPI_FLASH_VBYONE_READ(select_, addressOf(sector, 0), unsigned(s.bytes.size()), s.bytes.data()) != 1)
            return Sector();
        s.state = s.bytes[0] == VALID ? Sector::State::Unsealed : Sector::State::Blank;
        if (s.state == Sector::State::Blank) s.bytes.clear();
        return s;
    }
    if (std::all_of(seal, seal + SEAL_SIZE, [](uint8_t b) { return b == 0x00; })) {
        s.state = Sector::State::Blank;   // a copy superseded
        return s;
    }
    const uint32_t length = get32(seal + 8);
    s.state = Sector::State::Torn;
    if (get32(seal) != SEAL_MARK || length == 0 || length > place_.capacity) return s;
    std::vector<uint8_t> bytes(length);
    if (d.FPGA_SPI_FLASH_VBYONE_READ(select_, addressOf(sector, 0), length, bytes.data()) != 1) return Sector();
    uint8_t expected[SEAL_SIZE];
    makeSeal(expected, get32(seal + 4), bytes.data(), length);
    if (std::memcmp(expected, seal, SEAL_SIZE) != 0) return s;
    s.state = Sector::State::Sealed;
    s.number = get32(seal + 4);
    s.bytes = std::move(bytes);
    return s;
}

const flash_record::Sector* flash_record::newest(const Sector& own, const Sector& copy) {
    using State = Sector::State;
    if (copy.state != State::Sealed) return own.state == State::Sealed || own.state == State::Unsealed ? &own : nullptr;
    switch (own.state) {
    case State::Sealed:
        return newer(copy.number, own.number) ? &copy : &own;
    case State::Unsealed:
        // Written after the copy's record was whole in both sectors (done):
        // an earlier version's or a PC tool's. Otherwise it may be this
        // sector cut while it was erased.
        return copy.done ? &own : &copy;
    case State::Blank:
        return copy.done ? nullptr : &copy;   // cleared after the write, or cut before its own sector
    default:
        return &copy;
    }
}

namespace {
bool holds(const flash_record::Sector& own, const flash_record::Sector& copy) {
    return own.state == flash_record::Sector::State::Sealed && own.bytes == copy.bytes;
}
bool readable(const flash_record::Sector& s) { return s.state != flash_record::Sector::State::Unreadable; }
// The highest sequence number of the two sectors (0 when neither is sealed).
uint32_t lastNumber(const flash_record::Sector& own, const flash_record::Sector& copy) {
    using State = flash_record::Sector::State;
    uint32_t last = own.state == State::Sealed ? own.number : 0;
    if (copy.state == State::Sealed && (own.state != State::Sealed || newer(copy.number, last))) last = copy.number;
    return last;
}
}  // namespace

bool flash_record::putOwnRight(fpga_drv& d, const Sector& own, const Sector& copy) {
    if (!holds(own, copy)) {
        // The own sector is erased next: cut while it erases, it can show
        // 0xAA without a seal, which a copy marked done would let win.
        const uint8_t withdrawn = WITHDRAWN;
        if (copy.done && !program(d, addressOf(place_.copySector, WITHDRAWN_AT), &withdrawn, 1)) return false;
        if (!erase(d, place_.sector) || !writeSector(d, place_.sector, copy.bytes, copy.number, false)) return false;
    }
    return supersede(d);
}

flash_record::Found flash_record::read(fpga_drv& d, uint8_t* out, unsigned n) {
    using State = Sector::State;
    const Sector own = look(d, place_.sector, n);
    const Sector copy = look(d, place_.copySector, n);
    const Sector* taken = newest(own, copy);
    const std::string loaded = taken == &copy   ? "the copy in " + sectorText(place_.copySector) + " is loaded"
                               : taken == &own ? "the record in " + sectorText(place_.sector) + " is loaded"
                                               : std::string("no record");
    if (own.state == State::Torn) logTorn(sectorText(place_.sector) + " found torn (a write cut short): " + loaded);
    if (copy.state == State::Torn) logTorn("its copy in " + sectorText(place_.copySector) + " found torn: " + loaded);
    if (own.state == State::Unsealed && taken == &copy)
        logTorn(sectorText(place_.sector) + " shows a record without its seal beside a newer copy (a write cut "
                "short): " + loaded);
    // The own sector put right from the copy, for the next read and for a
    // PC tool that reads it; a copy not marked done beside an own sector
    // that holds the record goes, so that a PC tool's later erase or
    // rewrite of the own sector stands. Nothing is put right from a sector
    // that could not be read.
    if (readable(own) && readable(copy)) {
        if (taken == &copy && !holds(own, copy)) putOwnRight(d, own, copy);
        else if (copy.state == State::Sealed && !copy.done) supersede(d);
    }
    backUpDue_.store(true, std::memory_order_release);
    if (!taken || taken->bytes.empty() || taken->bytes[0] != VALID) return Found::None;
    std::memset(out, 0xFF, n);
    std::memcpy(out, taken->bytes.data(), std::min<size_t>(n, taken->bytes.size()));
    return taken->state == State::Sealed ? Found::Sealed : Found::Unsealed;
}

bool flash_record::write(fpga_drv& d, const uint8_t* data, unsigned length) {
    if (length == 0 || length > place_.capacity) return false;
    return store(d, std::vector<uint8_t>(data, data + length));
}

bool flash_record::clear(fpga_drv& d) { return store(d, std::vector<uint8_t>(1, 0xFF)); }

bool flash_record::store(fpga_drv& d, const std::vector<uint8_t>& bytes) {
    using State = Sector::State;
    backUpDue_.store(true, std::memory_order_release);
    Sector own = look(d, place_.sector, place_.capacity);
    Sector copy = look(d, place_.copySector, place_.capacity);
    if (!readable(own) || !readable(copy)) return failed();
    const Sector* taken = newest(own, copy);
    // The copy is written over below: when it holds the newest record, the
    // own sector takes it before.
    if (taken == &copy && !holds(own, copy)) {
        if (!putOwnRight(d, own, copy)) return failed();
        own = look(d, place_.sector, place_.capacity);
        copy = look(d, place_.copySector, place_.capacity);
        taken = newest(own, copy);
    }
    if (own.state == State::Sealed && own.bytes == bytes) return true;   // nothing to write
    // The record before (or "no record"), which the copy holds while the
    // own sector is written: there from the back-up after the write before,
    // else written there first.
    const std::vector<uint8_t> before = taken ? taken->bytes : std::vector<uint8_t>(1, 0xFF);
    const uint32_t last = lastNumber(own, copy);
    if (copy.state == State::Sealed && copy.bytes == before) {
        const uint8_t withdrawn = WITHDRAWN;
        if (copy.done && !program(d, addressOf(place_.copySector, WITHDRAWN_AT), &withdrawn, 1)) return failed();
    } else if ((!blank(d, place_.copySector) && !erase(d, place_.copySector)) ||
               !writeSector(d, place_.copySector, before, last, false)) {
        return failed();
    }
    if (erase(d, place_.sector) && writeSector(d, place_.sector, bytes, last + 1, false)) {
        // Stored: the own sector's record is the newest. A copy that could
        // not be superseded goes at the next start, or with its back-up.
        supersede(d);
        tornLogged_ = false;
        return true;
    }
    // The own sector failed. When it still holds the record before, the
    // copy goes so that that record stands alone; else the copy holds the
    // record before, whole.
    const Sector now = look(d, place_.sector, place_.capacity);
    if (now.state == own.state && now.number == own.number && now.bytes == own.bytes) supersede(d);
    return failed();
}

void flash_record::backUp(fpga_drv& d) {
    using State = Sector::State;
    backUpDue_.store(false, std::memory_order_release);
    const Sector own = look(d, place_.sector, place_.capacity);
    const Sector copy = look(d, place_.copySector, place_.capacity);
    if (!readable(own) || !readable(copy)) return;
    const Sector* taken = newest(own, copy);
    if (!taken || (taken == &copy && !holds(own, copy))) return;
    if (copy.state == State::Sealed && copy.done && copy.bytes == own.bytes) return;   // backed up
    // The done mark first: the copy is whole only once it holds the own
    // sector's record, written whole before it.
    const uint8_t done = DONE;
    if ((!blank(d, place_.copySector) && !erase(d, place_.copySector)) ||
        !program(d, addressOf(place_.copySector, DONE_AT), &done, 1))
        return;
    writeSector(d, place_.copySector, own.bytes, own.state == State::Sealed ? own.number : lastNumber(own, copy), true);
}

bool flash_record::failed() {
    writeLogMsg(LOG_ERROR, std::string("flash record ") + place_.name +
                               ": the write failed (the flash refused it or read back other bytes)");
    return false;
}

bool flash_record::erase(fpga_drv& d, uint32_t sector) {
    return d.FPGA_SPI_FLASH_VBYONE_ERASE(select_, sector, kFirstKind, 1) == 1;
}

bool flash_record::blank(fpga_drv& d, uint32_t sector) {
    std::vector<uint8_t> s(SECTOR_SIZE);
    return d.FPGA_SPI_FLASH_VBYONE_READ(select_, addressOf(sector, 0), SECTOR_SIZE, s.data()) == 1 &&
           std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0xFF; });
}

bool flash_record::writeSector(fpga_drv& d, uint32_t sector, const std::vector<uint8_t>& bytes, uint32_t number,
                               bool done) {
    uint8_t seal[SEAL_SIZE];
    makeSeal(seal, number, bytes.data(), uint32_t(bytes.size()));
    // The seal first, byte 0 last: until byte 0 is written an earlier
    // version or a PC tool sees no record here.
    if (!program(d, addressOf(sector, SEAL_AT), seal, SEAL_SIZE)) return false;
    if (bytes.size() > 1 && !program(d, addressOf(sector, 1), bytes.data() + 1, unsigned(bytes.size() - 1))) return false;
    if (bytes[0] != 0xFF && !program(d, addressOf(sector, 0), bytes.data(), 1)) return false;
    const Sector back = look(d, sector, 1);
    return back.state == Sector::State::Sealed && back.number == number && back.bytes == bytes && back.done == done;
}

bool flash_record::supersede(fpga_drv& d) {
    const uint8_t zeros[SEAL_SIZE] = {};
    return program(d, addressOf(place_.copySector, SEAL_AT), zeros, SEAL_SIZE);
}

bool flash_record::program(fpga_drv& d, uint32_t address, const uint8_t* data, unsigned n) {
    std::vector<uint8_t> buffer(fpga_flash::WRITE_ROOM + n);
    std::memcpy(buffer.data() + fpga_flash::WRITE_ROOM, data, n);
    if (d.FPGA_SPI_FLASH_VBYONE_WRITE(select_, address, buffer.data(), n) != 1) return false;
    std::vector<uint8_t> back(n);
    return d.FPGA_SPI_FLASH_VBYONE_READ(select_, address, n, back.data()) == 1 && std::memcmp(back.data(), data, n) == 0;
}

void flash_record::logTorn(const std::string& what) {
    if (tornLogged_) return;
    tornLogged_ = true;
    writeLogMsg(LOG_WARNING, std::string("flash record ") + place_.name + ": " + what);
}
