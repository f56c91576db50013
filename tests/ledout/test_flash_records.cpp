// The records the program keeps in the FPGA-side flash (output parameters,
// on/off schedule, brightness): a power cut at any command of their writing
// leaves the next start the record before or the new one, whole; records of
// the version that kept one copy load; a failed write is answered as such
// and leaves the record before; the next start takes the newest whole
// record of the two sectors and puts the record's own sector right, which a
// PC tool reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/utils.h"
#include "flash_record_support.h"
#include "ledout/flash_record.h"

using namespace flash_test;

namespace {

using Cut = sim::FpgaFlash::CutWhen;

// A record as its writer and its reader in the program see it.
struct RecordPath {
    const char* name;
    uint32_t sector, copy;
    std::function<void(unsigned variant)> store;   // writes content `variant` as the program does
    std::function<V()> load;                      // what a start takes (the part that tells records apart)
    unsigned length;                               // bytes of the record a PC tool reads at the sector
};

// What a store command did: its sector, and which command of the write it is.
std::string commandName(const sim::FpgaFlash::Op& op, const RecordPath& r) {
    const bool own = op.addr / kSectorSize == r.sector;
    std::string what = op.command == 0x02 ? "program" : "erase";
    const uint32_t in = op.addr % kSectorSize;
    if (op.command == 0x02) {
        if (in == flash_record::SEAL_AT) what = own ? "seal" : "seal or zeros over it";
        else if (in == flash_record::DONE_AT) what = "done mark";
        else if (in == flash_record::WITHDRAWN_AT) what = "done mark withdrawn";
        else if (in == 0 && op.len == 1) what = "byte 0";
        else what = "bytes at " + std::to_string(in);
    }
    return what + (own ? " (own sector)" : " (copy)");
}

class FlashRecordTest : public FlashRecordFixture {
protected:
    std::vector<RecordPath> records() {
        return {
            {"output parameters", fpga_flash_rec::PARA_SECTOR, fpga_flash_rec::PARA_COPY_SECTOR,
             [this](unsigned v) {
                 ASSERT_EQ(placePort0(uint16_t(100 + v), uint16_t(40 + v)), 0);
                 save();
             },
             [this] {
                 fpga->fpgainit(0);
                 return port0();
             },
             fpga_flash_rec::PARA_SIZE},
            {"on/off schedule", fpga_flash_rec::SCHEDULE_SECTOR, fpga_flash_rec::SCHEDULE_COPY_SECTOR,
             [this](unsigned v) { block(fpga_cmd::CMD_SCHEDULE, fpga_cmd::FLAG_STORE, {1, 0x07, uint8_t(0x10 + v), 0x22, 0}); },
             [this] {
                 {
                     std::lock_guard lock(fpga->cmd_mutex);
                     std::memset(fpga->MCU_RAM_CMD, 0, fpga_ram::CMD_SIZE);
                 }
                 fpga->set_reg(fpga_reg::ONOFF_VALID, 0);
                 fpga->record_onoff_time(FPGA_SEL_FLASH_A);
                 V got = commandBlock(fpga_flash_rec::SCHEDULE_READ);
                 got.push_back(fpga->reg(fpga_reg::ONOFF_VALID));
                 return got;
             },
             fpga_cmd::HEADER + 5},
            {"brightness", fpga_flash_rec::BRIGHT_SECTOR, fpga_flash_rec::BRIGHT_COPY_SECTOR,
             [this](unsigned v) {
                 V table(1 + fpga_manage::HALF_HOURS, uint8_t(1 + v % 16));
                 table[0] = 1;   // the half-hour table
                 block(fpga_cmd::CMD_BRIGHTNESS, fpga_cmd::FLAG_STORE, table);
             },
             [this] {
                 std::fill(fpga->HalfHourValue, fpga->HalfHourValue + fpga_manage::HALF_HOURS, 0);
                 fpga->record_bright_change();
                 return V(fpga->HalfHourValue, fpga->HalfHourValue + fpga_manage::HALF_HOURS);
             },
             fpga_cmd::HEADER + 1 + fpga_manage::HALF_HOURS},
        };
    }
};

// Each record, cut at each erase and program of its writing, while the
// command runs and after it: the next start takes the record before until
// the own sector is whole, the new one from then on (while the command that
// makes it whole runs, either), and the record's own sector then holds what
// was taken. The writing is a store, with the manager's back-up of the
// record into its copy after it, over each state a store finds: a record
// stored by this version with its back-up made or not yet, and an earlier
// version's single record; and a start that puts right an own sector torn
// beside its copy marked done. A bit of a command cut while it runs has
// changed or not, in a pattern drawn anew for each cut; an erase of the own
// sector cut while it runs is also tried with the worst it can leave: its
// seal erased, byte 0 still 0xAA. After each such start, a PC tool's erase
// of the record's sector clears the record for the start after.
TEST_F(FlashRecordTest, ACutAtAnyCommandOfAWriteLeavesTheRecordBeforeOrTheNewOneWhole) {
    bringUp();
    const bool show = std::getenv("VP_SHOW_CUTS") != nullptr;
    unsigned seed = 1;
    for (const RecordPath& r : records()) {
        wipe(r.sector);
        wipe(r.copy);
        const V none = r.load();
        // The states a write finds: laid out, with the record a start takes.
        struct Situation {
            const char* what;
            std::function<V()> lay;
            bool repair;   // the writing is the start that puts the own sector right
        };
        // (the other records backed up before, so that the writing's
        // back-up has this record's work only)
        const auto stored = [&](bool backedUp) {
            wipe(r.sector);
            wipe(r.copy);
            fpga->back_up_records();
            r.store(0);
            if (backedUp) fpga->back_up_records();
            return r.load();
        };
        const Situation situations[] = {
            {"over a sealed record, backed up in its copy", [&] { return stored(true); }, false},
            {"over a sealed record, its back-up not made yet", [&] { return stored(false); }, false},
            {"over the single copy", [&] {
                 singleCopyFlash();
                 r.load();
                 fpga->back_up_records();
                 wipe(r.copy);
                 return r.load();
             }, false},
            {"the own sector torn beside its copy marked done", [&] {
                 // Another record's bytes under this one's seal.
                 wipe(r.sector);
                 wipe(r.copy);
                 r.store(1);
                 const V other = sector(r.sector);
                 const V record = stored(true);
                 V torn = sector(r.sector);
                 std::copy(other.begin(), other.begin() + flash_record::WITHDRAWN_AT, torn.begin());
                 setSector(r.sector, torn);
                 return record;
             }, true},
        };
        for (const Situation& found : situations) {
            SCOPED_TRACE(std::string(r.name) + ", " + found.what);
            const V before = found.lay();
            const V ownBefore = sector(r.sector), copyBefore = sector(r.copy);
            const auto restore = [&] {
                setSector(r.sector, ownBefore);
                setSector(r.copy, copyBefore);
            };
            const auto write = [&] {
                if (found.repair) r.load();
                else r.store(1);
                fpga->back_up_records();
            };
            // The writing uncut: its commands, and the record it leaves.
            flash().clearOps();
            const unsigned first = flash().writeCommands();
            write();
            const unsigned count = flash().writeCommands() - first;
            std::vector<sim::FpgaFlash::Op> commands;
            for (const auto& op : flash().ops())
                if (op.command == 0x02 || op.command == 0x20) commands.push_back(op);
            ASSERT_EQ(commands.size(), count);
            const V after = r.load();
            const V ownSector = sector(r.sector);
            const V ownAfter(ownSector.begin(), ownSector.begin() + r.length);
            const V ownBeforeStart(ownBefore.begin(), ownBefore.begin() + r.length);
            ASSERT_EQ(before == after, found.repair);
            unsigned whole = found.repair ? 0 : count;   // the command that makes the own sector whole: its byte 0
            for (unsigned k = 0; k < count && !found.repair; ++k)
                if (commands[k].addr == at(r.sector) && commands[k].len == 1 && commands[k].command == 0x02) whole = k;
            ASSERT_LT(whole, count);

            const auto cut = [&](unsigned k, Cut when, bool worstTear) {
                const std::string point = std::string(when == Cut::While ? "while " : "after ") +
                                          commandName(commands[k], r) + ", command " + std::to_string(k) +
                                          (worstTear ? ", its seal erased, byte 0 kept" : "");
                SCOPED_TRACE(point);
                restore();
                flash().tearSeed = ++seed;
                flash().cutAt(flash().writeCommands() + k, when);
                write();
                ASSERT_FALSE(flash().powered()) << "the cut came";
                flash().powerUp();
                if (worstTear) {
                    V left = ownBefore;
                    std::fill(left.begin() + flash_record::WITHDRAWN_AT, left.end(), 0xFF);
                    setSector(r.sector, left);
                }
                const V got = r.load();
                const bool old = got == before, fresh = got == after;
                if (k < whole || (k == whole && when == Cut::While)) EXPECT_TRUE(old || (k == whole && fresh));
                else EXPECT_TRUE(fresh);
                EXPECT_TRUE(old || fresh) << "neither record whole";
                // What a PC tool reads at the record's sector.
                const V own = sector(r.sector);
                EXPECT_EQ(V(own.begin(), own.begin() + r.length), fresh ? ownAfter : ownBeforeStart);
                // A PC tool erases the record's sector (flash command 0x70).
                wipe(r.sector);
                EXPECT_EQ(r.load(), none) << "the record came back after a PC tool erased its sector";
                restore();
                r.load();   // the program's state as the writing found it
                if (show)
                    std::printf("%s, %s | cut %s: %s\n", r.name, found.what, point.c_str(),
                                old ? "record before" : fresh ? "new record" : "NEITHER");
            };
            for (unsigned k = 0; k < count; ++k) {
                const bool ownErase = commands[k].command == 0x20 && commands[k].addr == at(r.sector);
                cut(k, Cut::While, false);
                if (ownErase) cut(k, Cut::While, true);
                cut(k, Cut::After, false);
            }
            // A write after the last cut goes through.
            restore();
            r.store(2);
            EXPECT_NE(r.load(), after);
        }
    }
}

// A write erases one sector, the record's own: its copy holds the record
// before, backed up after the write before, where nobody waited. A copy
// found otherwise (its back-up not made yet, or a PC tool wrote into it
// since) is erased and written inside the write. Either way the next start
// has the new record, and the back-up then puts it into the copy.
TEST_F(FlashRecordTest, AWriteErasesOnlyTheOwnSectorOnceTheRecordIsBackedUp) {
    bringUp();
    struct Case {
        const char* what;
        std::function<void(const RecordPath&)> between;   // after the write before
        std::vector<uint32_t> erased;                      // sectors the write erases: 0 own, 1 copy
    };
    const Case cases[] = {
        {"backed up by the manager's next pass", [&](const RecordPath&) { pass(); }, {0}},
        {"its back-up not made yet", [&](const RecordPath&) {}, {1, 0}},
        {"a PC tool wrote into the copy after the back-up",
         [&](const RecordPath& r) {
             fpga->back_up_records();
             flash().load(at(r.copy), V{0x00});
         },
         {1, 0}},
    };
    for (const RecordPath& r : records()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ", " + c.what);
            wipe(r.sector);
            wipe(r.copy);
            r.store(0);
            c.between(r);
            flash().clearOps();
            r.store(1);
            std::vector<uint32_t> erased;
            for (const auto& op : flash().ops())
                if (op.command == 0x20) erased.push_back(op.addr / kSectorSize == r.sector ? 0 : 1);
            EXPECT_EQ(erased, c.erased);
            const V after = r.load();
            fpga->back_up_records();
            const V own = sector(r.sector), copy = sector(r.copy);
            EXPECT_EQ(V(copy.begin(), copy.begin() + r.length), V(own.begin(), own.begin() + r.length));
            EXPECT_EQ(copy[flash_record::DONE_AT], flash_record::DONE) << "backed up, marked done";
            EXPECT_EQ(r.load(), after);
            r.store(2);
            EXPECT_NE(r.load(), after);
        }
    }
}

// A flash written by the version with one copy of each record: the next
// start loads all three, and a PC tool reads the parameter record at its
// sector as before, also after this version saved.
TEST_F(FlashRecordTest, RecordsOfTheVersionWithOneCopyLoad) {
    singleCopyFlash();
    bringUp();
    EXPECT_EQ(port0(), place(308, 120));
    const uint8_t* img = fpga_manage::MCU_RAM_PARA_func[0];
    EXPECT_EQ(V(img + fpga_manage::port_area(1).x, img + fpga_manage::port_area(1).x + 4), place(436, 120));
    EXPECT_EQ(V(img + fpga_manage::port_area(2).x, img + fpga_manage::port_area(2).x + 4), place(308, 248));
    EXPECT_EQ(fpga->reg(fpga_reg::ONOFF_VALID), 1);
    fpga->record_onoff_time(FPGA_SEL_FLASH_A);
    EXPECT_EQ(commandBlock(17), (V{0xAA, 2, 0xAA, 0, 0, 0, 9, 0, 2, 0x07, 0x30, 0x22, 0x00, 0x06, 0x45, 0x23, 0x15}));
    EXPECT_EQ(fpga->bri_mode, 1);
    for (unsigned i = 0; i < fpga_manage::HALF_HOURS; ++i) EXPECT_EQ(fpga->HalfHourValue[i], 1 + (i * 5) % 16) << i;

    // A PC tool reads the record at 0x6C7000 through the flash command.
    const auto pcReads = [&] {
        V b = {uint8_t(kFpgaSide), uint8_t(kFpgaSide >> 8), 0x10, 0xF0, 0x10, 0, 0, 0, 0, 0x72, 0x00, 0x70, 0x6C, 0x02,
               uint8_t(fpga_flash_rec::PARA_SIZE), uint8_t(fpga_flash_rec::PARA_SIZE >> 8)};
        const unsigned length = unsigned(b.size());
        b.resize(2048);
        md_.body_capacity = b.size();
        const int n = md_.message_group_deal(b.data(), length, 5);
        EXPECT_EQ(n, int(fpga_flash_rec::PARA_SIZE + 1));
        EXPECT_EQ(b[frame_body::DATA], 0);
        return V(b.begin() + frame_body::DATA + 1, b.begin() + frame_body::DATA + 1 + fpga_flash_rec::PARA_SIZE);
    };
    V record = pcReads();
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(V(record.begin() + 1 + kPort0X, record.begin() + 5 + kPort0X), place(308, 120));
    ASSERT_EQ(placePort0(320, 130), 0);
    ASSERT_EQ(save(), 0);
    record = pcReads();
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(V(record.begin() + 1 + kPort0X, record.begin() + 5 + kPort0X), place(320, 130));
    fresh();
    bringUp();
    EXPECT_EQ(port0(), place(320, 130));
}

// A save the flash does not take is answered as a failure, and the record
// before stands for the next start; once the flash works the next save goes
// through.
TEST_F(FlashRecordTest, AFailedSaveIsAnsweredAsSuchAndTheRecordBeforeStands) {
    struct Case {
        const char* what;
        std::function<void(bool on)> fault;
    };
    const Case cases[] = {
        {"the flash refuses erases and programs", [&](bool on) { flash().refuseWrites = on; }},
        {"the copy's sector refuses them",
         [&](bool on) { flash().refusedSector = on ? int(fpga_flash_rec::PARA_COPY_SECTOR) : -1; }},
        {"the record's own sector refuses them, after the copy was written",
         [&](bool on) { flash().refusedSector = on ? int(fpga_flash_rec::PARA_SECTOR) : -1; }},
        {"the flash reads back other bytes", [&](bool on) { flash().corruptReads = on; }},
        {"the flash stays busy", [&](bool on) { flash().busyForever = on; }},
        {"the bus fails", [&](bool on) { flash().faults.ioError = on; }},
    };
    bringUp();
    uint16_t x = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(placePort0(x, 60), 0);
        ASSERT_EQ(save(), 0);
        const V own = sector(fpga_flash_rec::PARA_SECTOR);
        ASSERT_EQ(placePort0(x + 1, 61), 0);
        c.fault(true);
        EXPECT_EQ(save(), 1);
        c.fault(false);
        EXPECT_EQ(sector(fpga_flash_rec::PARA_SECTOR), own) << "the record's own sector as it was";
        flash().powerUp();
        fpga->fpgainit(0);
        EXPECT_EQ(port0(), place(x, 60)) << "the record before";
        ASSERT_EQ(placePort0(x + 2, 62), 0);
        EXPECT_EQ(save(), 0);
        fpga->fpgainit(0);
        EXPECT_EQ(port0(), place(x + 2, 62));
        x = uint16_t(x + 10);
    }
}

// ---- the next start's choice, from the two sectors as found ----

// A sector as this version writes it: the record's bytes from its start,
// the done mark before the seal, the seal (mark, number, length, CRC-32 over
// those twelve bytes and the record's) in its last 16 bytes.
V sealedSector(const V& bytes, uint32_t number, bool done) {
    V s(kSectorSize, 0xFF);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    if (done) s[flash_record::DONE_AT] = flash_record::DONE;
    V covered(12);
    const uint32_t words[3] = {flash_record::SEAL_MARK, number, uint32_t(bytes.size())};
    for (unsigned w = 0; w < 3; ++w)
        for (unsigned i = 0; i < 4; ++i) covered[4 * w + i] = uint8_t(words[w] >> (8 * i));
    covered.insert(covered.end(), bytes.begin(), bytes.end());
    const uint32_t crc = Utils::calcCRC32(covered.data(), unsigned(covered.size()));
    std::copy(covered.begin(), covered.begin() + 12, s.begin() + flash_record::SEAL_AT);
    for (unsigned i = 0; i < 4; ++i) s[flash_record::SEAL_AT + 12 + i] = uint8_t(crc >> (8 * i));
    return s;
}
V unsealedSector(const V& bytes) {
    V s(kSectorSize, 0xFF);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
}

TEST_F(FlashRecordTest, TheNextStartTakesTheNewestWholeRecordAndPutsItsSectorRight) {
    const uint32_t own = fpga_flash_rec::SCHEDULE_SECTOR, copy = fpga_flash_rec::SCHEDULE_COPY_SECTOR;
    const V a = {0xAA, 2, 0xAA, 0, 0, 0, 1, 0, 0}, b = {0xAA, 2, 0xAA, 0, 0, 0, 1, 0, 1}, none = {0xFF};
    V tornB = sealedSector(b, 6, false);
    tornB[8] = 0;   // a bit the cut left programmed
    V garbage = unsealedSector(V{0xAA, 0x13, 0x00, 0x77});   // an erase cut short: byte 0 still 0xAA
    const V blank(kSectorSize, 0xFF);
    V withdrawnB = sealedSector(b, 6, true);
    withdrawnB[flash_record::WITHDRAWN_AT] = flash_record::WITHDRAWN;
    struct Case {
        const char* what;
        V own, copy;
        V taken;           // empty: no record
        V ownAfter;        // the own sector's start after the read
        size_t tornLines;  // lines logged (once, however often it is read)
    };
    const Case cases[] = {
        {"both hold the record", sealedSector(a, 5, false), sealedSector(a, 5, true), a, a, 0},
        {"the copy newer (cut before the own sector)", sealedSector(a, 5, false), sealedSector(b, 6, false), b, b, 0},
        {"the own sector newer", sealedSector(b, 6, false), sealedSector(a, 5, true), b, b, 0},
        {"numbers past their wrap", sealedSector(a, 0xFFFFFFFF, false), sealedSector(b, 0, false), b, b, 0},
        {"the own sector torn", tornB, sealedSector(b, 6, false), b, b, 1},
        {"the own sector cut while erased shows 0xAA without a seal", garbage, sealedSector(b, 6, false), b, b, 1},
        {"the same, the copy's done mark withdrawn before the erase", garbage, withdrawnB, b, b, 1},
        {"both hold the record, the copy not marked done (cut before its mark)", sealedSector(a, 5, false),
         sealedSector(a, 5, false), a, a, 0},
        {"the own sector erased, the copy whole before it", blank, sealedSector(b, 6, false), b, b, 0},
        {"the copy torn", sealedSector(a, 5, false), tornB, a, a, 1},
        {"a record of an earlier version, no copy", unsealedSector(a), blank, a, a, 0},
        {"a record of an earlier version, the copy torn", unsealedSector(a), tornB, a, a, 1},
        {"a PC tool wrote the record after this version's write", unsealedSector(b), sealedSector(a, 5, true), b, b, 0},
        {"a PC tool erased the record after this version's write", blank, sealedSector(a, 5, true), {}, {0xFF}, 0},
        {"cleared", sealedSector(none, 7, false), sealedSector(none, 7, true), {}, {0xFF}, 0},
        {"the copy withdrawn after the own sector failed", sealedSector(a, 5, false),
         [&] {
             V s = sealedSector(b, 6, false);
             std::fill(s.begin() + flash_record::SEAL_AT, s.end(), 0);
             return s;
         }(),
         a, a, 0},
        {"nothing", blank, blank, {}, {0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSector(own, c.own);
        setSector(copy, c.copy);
        const size_t linesBefore = logLines("flash record on/off schedule");
        flash_record record(fpga_flash_rec::SCHEDULE_PLACE, FPGA_SEL_FLASH_A);
        for (int read = 0; read < 2; ++read) {
            V out(12, 0x33);
            const flash_record::Found found = record.read(*fpga->p_fpga_drv, out.data(), unsigned(out.size()));
            if (c.taken.empty()) {
                EXPECT_EQ(found, flash_record::Found::None);
                EXPECT_EQ(out, V(12, 0x33)) << "left as it was";
            } else {
                V want = c.taken;
                want.resize(12, 0xFF);
                EXPECT_NE(found, flash_record::Found::None);
                EXPECT_EQ(out, want);
            }
        }
        const V now = sector(own);
        EXPECT_EQ(V(now.begin(), now.begin() + c.ownAfter.size()), c.ownAfter) << "what a PC tool reads";
        EXPECT_EQ(logLines("flash record on/off schedule") - linesBefore, c.tornLines);
        // A PC tool then erases the record's sector: the next start finds none.
        wipe(own);
        V out(12, 0x33);
        EXPECT_EQ(record.read(*fpga->p_fpga_drv, out.data(), unsigned(out.size())), flash_record::Found::None)
            << "the record came back after a PC tool erased its sector";
    }
}

}  // namespace
