// A record the program keeps in the FPGA-side flash (the output parameters,
// the on/off schedule, the brightness), written so that a power cut at any
// moment of the write leaves the next start the record before or the new
// one, whole.
//
// A record has its own sector, where earlier versions kept it and where a PC
// tool reads it with the flash commands, and a copy sector. Each holds the
// record's bytes from the sector's start as earlier versions wrote them
// (byte 0 0xAA when there is a record, then its content) and, in the
// sector's last 16 bytes, a seal: a mark, the record's sequence number, its
// length and a CRC-32 over the mark, number, length and bytes. The copy
// sector also keeps, in the byte before its seal, a mark that the own
// sector holds the copy's record, written whole ("done"), and in the byte
// before that one a mark that withdraws it ("withdrawn": the own sector is
// being written again).
//
// Between writes both sectors hold the record, the copy marked done. A
// write: the copy's mark withdrawn, the own sector erased and written (the
// seal, the bytes, byte 0 last, read back), then the copy's seal zeroed
// ("superseded"): while the own sector is written the copy holds the record
// before, whole; once the own sector holds the new one the copy holds none.
// After the write, where nobody waits, the copy is written again from the
// own sector (backUp: erase, done mark, seal, bytes), ready for the next
// write, so that a write costs one erase. When the copy does not hold the
// record before (its back-up has not run yet, or a cut or a PC tool's write
// came since), the write puts it there first, which costs the copy's erase
// too. A PC tool reading the own sector finds the record before until that
// sector is erased, "no record" (byte 0 0xFF) while it is written, then the
// new one.
//
// A read takes the newest sealed record of the two. A record without a seal
// in the own sector (byte 0 0xAA, a blank seal: written by an earlier
// version, or by a PC tool over the flash commands) is taken when the copy
// holds none, or when the copy is marked done and not withdrawn; it loses
// to any other copy, since an own sector cut while it was erased can show
// 0xAA over bytes that are not the record. Likewise an own sector found
// blank while the copy is marked done was erased after the write (a PC tool
// clearing the record): no record.
//
// What a read leaves: when the copy held the newest record the own sector is
// written from it (the copy's done mark withdrawn first), so that a PC tool
// reading it finds the record again, and the copy is then superseded. A
// copy without its done mark beside an own sector that holds the newest
// record (a write cut before the copy was superseded) is superseded too: it
// would override a PC tool's later erase or rewrite of the own sector at the
// next start.
//
// A sealed record whose byte 0 is not 0xAA is "no record": clearing a record
// writes that, the same way, so that a cut while it is cleared leaves the
// record before or none.
//
// The object holds no lock: its user serialises the reads, writes and
// back-ups of one record (para_record_mutex, flash_rec_mutex) and holds that
// lock across the flash work.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class fpga_drv;

class flash_record {
public:
    struct Place {
        uint32_t sector;       // the record's own sector (4 KB units)
        uint32_t copySector;   // its copy's
        unsigned capacity;     // bytes of the largest record
        const char* name;      // for the log
    };
    // What a read found.
    enum class Found {
        None,       // no record (or no flash)
        Sealed,     // a record written with its seal
        Unsealed,   // a record of an earlier version or a PC tool, without a seal
    };

    flash_record(const Place& place, int select) : place_(place), select_(select) {}

    // The record into out[0..n): its bytes, 0xFF past its end, as the
    // sector would hold them; out is left as it is when none is found. A
    // torn sector is logged once (until a write succeeds).
    Found read(fpga_drv& d, uint8_t* out, unsigned n);
    // Writes a record of `length` bytes (1..capacity) from the sector's
    // start; true once both sectors hold it (read back).
    bool write(fpga_drv& d, const uint8_t* data, unsigned length);
    // Writes "no record".
    bool clear(fpga_drv& d);
    // Whether the copy may need its back-up: set by each read and write,
    // taken by backUp. Looked at without the lock.
    bool backUpDue() const { return backUpDue_.load(std::memory_order_acquire); }
    // Writes the own sector's record into the copy, marked done, unless it
    // is there (nothing when the own sector holds no record, or the copy a
    // newer one: that is for the next read or write to put right).
    void backUp(fpga_drv& d);

    const Place& place() const { return place_; }

    // ---- layout ----
    static constexpr uint32_t SECTOR_SIZE = 4096;
    static constexpr uint32_t SEAL_SIZE = 16;
    static constexpr uint32_t SEAL_AT = SECTOR_SIZE - SEAL_SIZE;   // mark, number, length, CRC-32 (u32 LE each)
    static constexpr uint32_t DONE_AT = SEAL_AT - 1;               // the copy's done mark: 0 once done
    static constexpr uint32_t WITHDRAWN_AT = DONE_AT - 1;          // the done mark withdrawn: any bit cleared
    static constexpr uint32_t SEAL_MARK = 0x5EA1ED01;
    static constexpr uint8_t VALID = 0xAA;
    static constexpr uint8_t DONE = 0x00;
    static constexpr uint8_t WITHDRAWN = 0x00;

    // One sector as found: what it holds and, when sealed, its number,
    // bytes and (for the copy) the done mark, unless withdrawn.
    struct Sector {
        enum class State { Blank, Unsealed, Sealed, Torn, Unreadable } state = State::Unreadable;
        uint32_t number = 0;
        std::vector<uint8_t> bytes;
        bool done = false;
    };
    Sector look(fpga_drv& d, uint32_t sector, unsigned unsealedLength);

private:
    // The sector whose record the next start takes (null: none).
    static const Sector* newest(const Sector& own, const Sector& copy);
    // The copy holds the newest record: the own sector written from it
    // (unless it holds it), then the copy superseded.
    bool putOwnRight(fpga_drv& d, const Sector& own, const Sector& copy);
    bool failed();
    bool erase(fpga_drv& d, uint32_t sector);
    // Whether every byte of the sector reads 0xFF.
    bool blank(fpga_drv& d, uint32_t sector);
    // An erased sector written with the record (after its done mark when
    // `done`), read back.
    bool writeSector(fpga_drv& d, uint32_t sector, const std::vector<uint8_t>& bytes, uint32_t number, bool done);
    // The copy's seal zeroed: it holds no record.
    bool supersede(fpga_drv& d);
    bool program(fpga_drv& d, uint32_t address, const uint8_t* data, unsigned n);
    bool store(fpga_drv& d, const std::vector<uint8_t>& bytes);
    void logTorn(const std::string& what);

    Place place_;
    int select_;
    bool tornLogged_ = false;
    std::atomic<bool> backUpDue_{false};
};
