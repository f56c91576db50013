// ctest-labels: threads
// The scaler's serial flash through its controller: processor read and page
// write, block erase, DMA into chip memory and the palette, and the OSD fonts.
#include <random>
#include <thread>

#include "picture_support.h"

using Op = sim::ScalerFlash::Op;

namespace {

// The same seed gives the same bytes on each run, so a failing comparison can be reproduced. Tests
// that need several blocks to differ pass different seeds.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Builds a 35-byte header in which just the type and the two sizes are set and the rest stays
// zero. The glyph bytes follow directly, which is why the tests look for them at the font's
// address plus 0x23.
std::vector<uint8_t> fontHeader(uint8_t type, uint8_t w, uint8_t h) {
    std::vector<uint8_t> hdr(35, 0);
    hdr[0] = type;
    hdr[17] = w;
    hdr[18] = h;
    return hdr;
}

}  // namespace

// Both logs the helpers read, the chip's register accesses and the flash model's operations, keep
// growing until a test clears them. A test that counts within a loop therefore has to clear them
// before each case.
class FlashTest : public PictureTest {
protected:
    // Writes of the controller's address register (its last byte latches).
    int addressLatches() const {
        // The address takes four registers, 0x4E to 0x51. Counting writes of 0x51 alone gives one
        // count per complete address instead of four.
        int n = 0;
        for (const auto& a : chip->accesses())
            if (a.write && a.bank == 0x04 && a.addr == 0x51) ++n;
        return n;
    }
    // Returns copies in the order the operations happened, so the result stays valid after
    // flash->ops is cleared. For a Command, the len field holds the command byte rather than a
    // length.
    std::vector<Op> ops(Op::Kind kind) const {
        std::vector<Op> out;
        for (const Op& o : flash->ops)
            if (o.kind == kind) out.push_back(o);
        return out;
    }
    // Loads the four fonts: header then glyph area, each filled with its own bytes.
    void loadFonts() {
        // The glyph sizes are glyph count times bytes per glyph at one bit per pixel: 96 * 128 =
        // 12288 and 20992 * 128 = 2686976 for 32x32, then 96 * 512 = 49152 and 20992 * 512 =
        // 10747904 for 64x64.
        const struct {
            uint32_t addr;
            uint8_t size;
            uint32_t glyphs;
        } fonts[4] = {{0x000000, 32, 12288}, {0x010000, 32, 2686976}, {0x410000, 64, 49152}, {0x450000, 64, 10747904}};
        unsigned seed = 1;
        for (const auto& f : fonts) {
            flash->load(f.addr, fontHeader('P', f.size, f.size));
            // Each font gets its own seed, so a font copied from the wrong source address or to
            // the wrong place shows up as a mismatch.
            flash->load(f.addr + 35, randomBytes(f.glyphs, seed++));
        }
    }
};

// The range starts 16 bytes before a page end and runs to 0x100347, so the write is split into
// pieces of 16, 256, 256 and 72 bytes.
TEST_F(FlashTest, WriteThenReadByteForByte) {
    const std::vector<uint8_t> data = randomBytes(600, 7);
    std::vector<char> buf(data.begin(), data.end());
    ASSERT_EQ(m->write_flash(m->spi_fd, 0x1000F0, 600, buf.data()), 0);
    EXPECT_EQ(flash->contents(0x1000F0, 600), data);
    // The bytes just before and just after the range must keep the erased value 0xFF, which
    // catches a write that starts early or runs on.
    EXPECT_EQ(flash->contents(0x1000EF, 1)[0], 0xFF);
    EXPECT_EQ(flash->contents(0x100348, 1)[0], 0xFF);

    std::vector<char> back(600, 0);
    ASSERT_EQ(m->read_flash(m->spi_fd, 0x1000F0, 600, back.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), data);
}

// A page is programmed when the address register is written again, so both the number of address
// writes and the resulting programs are checked. For 0x1F0 + 32, the address changes at 0x200 and
// again at the end, 0x210, giving programs of 16 and 16 bytes.
TEST_F(FlashTest, PagesAreCommittedAtTheirBoundaries) {
    struct Case {
        int addr, len;
        int commits;                               // address changes after the set-up's two
        std::vector<std::pair<uint32_t, uint32_t>> programs;   // (address, bytes)
    };
    // The final commit depends on where the write ends, not on whether bytes were sent: 0x105 with
    // length 0 still gets one because 0x105 is inside a page, while 0x100 with length 0 gets none.
    const std::vector<Case> cases = {
        {0x100, 256, 1, {{0x100, 256}}},                 // ends on a boundary: no extra commit
        {0x100, 300, 2, {{0x100, 256}, {0x200, 44}}},    // ends inside a page: one more
        {0x1F0, 32, 2, {{0x1F0, 16}, {0x200, 16}}},
        {0x105, 0, 1, {}},                               // nothing written, one commit at 0x105
        {0x100, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << " + " << std::dec << c.len);
        chip->clearLog();
        flash->ops.clear();
        std::vector<char> buf(c.len, 0x5A);
        EXPECT_EQ(m->write_flash(m->spi_fd, c.addr, c.len, buf.data()), 0);
        // Set-up writes the start address twice before any data, so those two are subtracted to
        // leave the commits alone.
        EXPECT_EQ(addressLatches() - 2, c.commits);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const Op& o : ops(Op::Program)) got.emplace_back(o.addr, o.len);
        EXPECT_EQ(got, c.programs);
    }
}

// The start is counted in 4 KB units whatever the block type, so 16 means 0x10000 in each case.
// The count is in blocks of the chosen size: type 2 with count 2 clears 128 KB.
TEST_F(FlashTest, EraseBlocks) {
    struct Case {
        int start, count;
        char type;
        std::vector<std::pair<uint32_t, uint32_t>> erased;   // (block, size)
    };
    const std::vector<Case> cases = {
        {16, 3, 0, {{0x10000, 0x1000}, {0x11000, 0x1000}, {0x12000, 0x1000}}},
        {16, 0, 0, {}},
        {16, 1, 1, {{0x10000, 0x8000}}},
        {16, 2, 2, {{0x10000, 0x10000}, {0x20000, 0x10000}}},
        {16, 1, 7, {{0x10000, 0x10000}}},   // any other type: 64 KB blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count << " type " << int(c.type));
        flash->ops.clear();
        flash->load(0x10000, std::vector<uint8_t>(0x20000, 0x00));
        EXPECT_EQ(m->erase_flash(m->spi_fd, c.start, c.count, c.type), 0);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const Op& o : ops(Op::Erase)) got.emplace_back(o.addr, o.len);
        EXPECT_EQ(got, c.erased);
        if (c.count == 0) {
            EXPECT_EQ(chip->reg(0x04, 0x47), 0x01);   // set up for erase, nothing started
        }
    }
}

// With this switch the flash model keeps its write-enable latch (WEL) set after an erase or
// program. The driver then has to send a write disable (WRDI, command 0x04) itself, and must carry
// on with the remaining blocks afterwards.
TEST_F(FlashTest, WriteEnableLeftSetIsClearedAndEveryBlockStillErased) {
    flash->welAfterWrite = true;
    // Zeros are loaded first because an erase turns bytes to 0xFF; on a blank flash a skipped
    // block would go unnoticed.
    flash->load(0x20000, std::vector<uint8_t>(0x3000, 0x00));
    EXPECT_EQ(m->erase_flash(m->spi_fd, 0x20, 3, 0), 0);
    EXPECT_EQ(ops(Op::Erase).size(), 3u);
    EXPECT_EQ(flash->contents(0x20000, 0x3000), std::vector<uint8_t>(0x3000, 0xFF));
    int wrdi = 0;
    for (const Op& o : ops(Op::Command)) wrdi += o.len == 0x04;
    // One write disable for each of the three erased blocks, not a single one at the end.
    EXPECT_EQ(wrdi, 3);

    // A page write that leaves WEL set sends WRDI as well.
    flash->ops.clear();
    std::vector<char> buf(10, 1);
    EXPECT_EQ(m->write_flash(m->spi_fd, 0x30000, 10, buf.data()), 0);
    // Ten bytes from 0x30000 stay inside one page, so there is one program and hence one command.
    EXPECT_EQ(ops(Op::Command).size(), 1u);
    EXPECT_EQ(chip->reg(0x04, 0x48), 0);
}

// Each case holds one status bit so that a different wait can't finish. The operation must give up
// with -1, within a limited time and number of accesses, and without going on to the next block or
// page.
TEST_F(FlashTest, StuckControllerEndsInBoundedTime) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::function<int()> op;
    };
    std::vector<char> buf(300, 3);
    const std::vector<Case> cases = {
        {"read never starts", [&] { flash->stuckDtctl = 0x80; },
         [&] { return m->read_flash(m->spi_fd, 0, 16, buf.data()); }},
        {"write queue never empties", [&] { flash->stuckDtctl = 0x20; },
         [&] { return m->write_flash(m->spi_fd, 0, 300, buf.data()); }},
        {"page stays busy", [&] { flash->stuckStat = 0x02; },
         [&] { return m->write_flash(m->spi_fd, 0, 300, buf.data()); }},
        {"flash stays in progress", [&] { flash->stuckRdsr = 0x01; },
         [&] { return m->erase_flash(m->spi_fd, 0, 4, 0); }},
        {"erase never ends", [&] { flash->stuckStat = 0x08; },
         [&] { return m->erase_flash(m->spi_fd, 0, 4, 0); }},
        {"WEL never drops", [&] { flash->stuckRdsr = 0x02; },
         [&] { return m->erase_flash(m->spi_fd, 0, 4, 0); }},
        {"DMA never ends", [&] { flash->stuckStat = 0x01; },
         [&] { return m->osd_write_dma_sfl(m->spi_fd, 0, 0x70000000, 0, 64); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault stays in the model until it is reset. Without this, an earlier case's fault
        // could be what makes a later one fail.
        flash->stuckDtctl = 0;
        flash->stuckStat = 0;
        flash->stuckRdsr = 0;
        c.fault();
        chip->clearLog();
        flash->ops.clear();
        const unsigned t0 = G_timeTicks;
        EXPECT_EQ(c.op(), -1);
        EXPECT_LE(G_timeTicks - t0, 600u);               // a few seconds of waiting at the most
        EXPECT_LT(chip->accesses().size(), 40000u);      // and a bounded number of reads
        // The requests are large enough to show a failure to stop: 300 bytes from address 0 cross
        // into a second page, and the erases ask for four blocks.
        EXPECT_LE(ops(Op::Erase).size() + ops(Op::Program).size(), 1u);   // stopped at the first block or page
    }
}

TEST_F(FlashTest, RangesOutsideTheFlashAreRefused) {
    char buf[16] = {};
    EXPECT_EQ(m->read_flash(m->spi_fd, c331_manage::SFL_SIZE, 16, buf), -1);
    EXPECT_EQ(m->read_flash(m->spi_fd, -1, 16, buf), -1);
    // Here the start is valid but the end lies 8 bytes past the flash. A write like this is
    // refused whole, whereas a read is shortened.
    EXPECT_EQ(m->write_flash(m->spi_fd, c331_manage::SFL_SIZE - 8, 16, buf), -1);
    EXPECT_EQ(m->write_flash(m->spi_fd, 0, -5, buf), -1);
    // Refusal comes before the controller is set up, so not even the pin registers are touched.
    EXPECT_TRUE(chip->accesses().empty());

    // A read that runs past the end stops at the end.
    flash->load(c331_manage::SFL_SIZE - 4, {1, 2, 3, 4});
    // The 0x55 filler shows where the read stopped: four bytes arrive and the fifth is still 0x55.
    std::vector<char> tail(16, 0x55);
    EXPECT_EQ(m->read_flash(m->spi_fd, c331_manage::SFL_SIZE - 4, 16, tail.data()), 0);
    EXPECT_EQ(std::vector<char>(tail.begin(), tail.begin() + 5), (std::vector<char>{1, 2, 3, 4, 0x55}));

    // An erase that would pass the end stops there.
    EXPECT_EQ(m->erase_flash(m->spi_fd, (c331_manage::SFL_SIZE >> 12) - 16, 3, 2), -1);
    // The start is 16 units of 4 KB before the end, which leaves room for exactly one 64 KB block.
    // That one is erased before the second is rejected, so -1 doesn't mean that nothing was
    // changed.
    EXPECT_EQ(ops(Op::Erase).size(), 1u);
}

TEST_F(FlashTest, FontsReachChipMemoryByteForByte) {
    loadFonts();
    m->load_char();
    m->PS_FONT_ADDR = 0x7F000000;
    // Only the top two bits are set beforehand, so reaching 0xFF requires all six font bits to be
    // added and the top two to be kept.
    para->RAM_REG_BLOCK[RAM_REG_FONT_STATUS] = 0xC0;
    m->read_c331_font(m->spi_fd);
    EXPECT_EQ(m->font_flags, 0x0Fu);
    EXPECT_EQ(para->RAM_REG_BLOCK[RAM_REG_FONT_STATUS], 0xFF);

    m->update_font(m->spi_fd);
    // The fonts are packed without gaps, each address being the previous one plus its glyph bytes:
    // 0x7F000000 + 0x3000, then + 0x290000, then + 0xC000. The headers are not copied.
    EXPECT_EQ(m->g_font_addr_32ASCII, 0x7F000000u);
    EXPECT_EQ(m->g_font_addr_32CHN, 0x7F003000u);
    EXPECT_EQ(m->g_font_addr_64ASCII, 0x7F293000u);
    EXPECT_EQ(m->g_font_addr_64CHN, 0x7F29F000u);
    EXPECT_EQ(flash->memory.bytes(0x7F000000, 12288), flash->contents(0x23, 12288));
    EXPECT_EQ(flash->memory.bytes(0x7F003000, 2686976), flash->contents(0x10023, 2686976));
    EXPECT_EQ(flash->memory.bytes(0x7F293000, 49152), flash->contents(0x410023, 49152));
    EXPECT_EQ(flash->memory.bytes(0x7F29F000, 10747904), flash->contents(0x450023, 10747904));
    EXPECT_EQ(flash->memory.byte(0x7FCDF000), 0);   // nothing beyond the last font
}

TEST_F(FlashTest, FontPresenceByHeader) {
    struct Case {
        const char* name;
        std::function<void()> image;
        uint32_t flags;
        uint8_t statusBits;   // of the six font bits
    };
    const std::vector<Case> cases = {
        {"blank flash", [] {}, 0, 0x00},
        {"only 32x32 Latin", [&] { flash->load(0x000000, fontHeader('P', 32, 32)); }, 0x02, 0x01},
        {"only 64x64 Chinese", [&] { flash->load(0x450000, fontHeader('P', 64, 64)); }, 0x04, 0x28},
        {"wrong type byte", [&] { flash->load(0x010000, fontHeader('Q', 32, 32)); }, 0x00, 0x00},
        {"corrupt image", [&] { flash->load(0, randomBytes(0x460000, 3)); }, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image keeps what earlier cases loaded, so it is blanked to leave just this case's
        // header.
        std::fill(flash->image.begin(), flash->image.end(), 0xFF);
        c.image();
        para->RAM_REG_BLOCK[RAM_REG_FONT_STATUS] = 0xFF;   // the other bits are kept
        // Starting with every flag set shows that an absent font's flag is cleared, not merely
        // left unset.
        m->font_flags = 0xFF;
        m->read_c331_font(m->spi_fd);
        if (std::string(c.name) != "corrupt image") {
            EXPECT_EQ(m->font_flags, c.flags);
            EXPECT_EQ(para->RAM_REG_BLOCK[RAM_REG_FONT_STATUS], 0xC0 | c.statusBits);
        } else {
            // Random headers: presence follows the type byte of each header.
            const bool l32 = flash->contents(0x000000, 1)[0] == 'P';
            EXPECT_EQ(m->font_flags & 2, l32 ? 2u : 0u);
        }
    }

    // Absent fonts are loaded all the same: the blank flash's bytes arrive.
    std::fill(flash->image.begin(), flash->image.end(), 0xFF);
    m->load_char();
    m->PS_FONT_ADDR = 0x7F000000;
    m->update_font(m->spi_fd);
    // The operations were never cleared in this test, so four is the total: one DMA per font, and
    // none from the header checks above.
    EXPECT_EQ(ops(Op::Dma).size(), 4u);
    EXPECT_EQ(flash->memory.bytes(0x7F000000, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(FlashTest, GlyphPrintReadsTheGlyphOfItsCode) {
    m->load_char();
    struct Case {
        int code;
        int addr;   // -1: out of range, nothing read
    };
    // Latin glyphs count from 0x20, so 0x7F is glyph 95, and Chinese ones from 0x4E00, so 0x9FFF
    // is glyph 20991. Each takes 128 bytes after the header. Code 0x80, just past the Latin range,
    // belongs to neither font.
    const std::vector<Case> cases = {{0x4E00, 0x10023}, {0x7F, 0x23 + 95 * 128}, {0x20, 0x23}, {0x80, -1}, {0x9FFF, 0x10023 + 20991 * 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        flash->ops.clear();
        m->qevApi_debug_printf_unicode(c.code, m->spi_fd);
        const auto reads = ops(Op::Read);
        if (c.addr < 0) {
            EXPECT_TRUE(reads.empty());
        } else {
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].addr, static_cast<uint32_t>(c.addr));
            EXPECT_EQ(reads[0].len, 128u);
        }
    }
}

TEST_F(FlashTest, DmaIntoThePalette) {
    const std::vector<uint8_t> pal = randomBytes(816, 9);
    flash->load(0x10D3C00, pal);
    EXPECT_EQ(m->osd_write_dma_sfl(m->spi_fd, 0x10D3C00, 0, 4, 816), 0);
    EXPECT_EQ(std::vector<uint8_t>(flash->palette.begin(), flash->palette.begin() + 816), pal);
    // The length register carries the byte count with bit 31 set, here 0x80000330 for 816 bytes.
    EXPECT_EQ(reg(0x04, 0x56, 4), 816u | 0x80000000u);
    EXPECT_EQ(chip->reg(0x04, 0x48), 0);
}

// Two threads share one controller. If a copy changed its registers in the middle of a page write,
// or the reverse, either the written pages or the copied fonts would come out wrong.
TEST_F(FlashTest, PcFlashWritesAndOsdCopiesDoNotInterleave) {
    const std::vector<uint8_t> data = randomBytes(1024, 11);
    const std::vector<uint8_t> font = randomBytes(512, 12);
    flash->load(0x23, font);
    std::atomic<bool> started{false}, done{false};
    std::thread pc([&] {
        std::vector<char> buf(data.begin(), data.end());
        started = true;
        for (int i = 0; i < 6; ++i) m->write_flash(m->spi_fd, 0x200000 + i * 0x1000, 1024, buf.data());
        done = true;
    });
    while (!started) std::this_thread::yield();
    int copies = 0;
    // Copying goes on for as long as the writer runs, so that the two overlap, and at least four
    // copies are made even if the writer finishes first.
    while (!done || copies < 4) {
        // Destinations rotate through 64 slots of 0x1000 bytes, which is why the check at the end
        // looks at no more than 64.
        m->osd_write_dma_sfl(m->spi_fd, 0x23, 0x70000000 + (copies % 64) * 0x1000, 0, 512);
        ++copies;
    }
    // The writer must have finished before the flash contents are compared.
    pc.join();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flash->contents(0x200000 + i * 0x1000, 1024), data) << i;
    for (int i = 0; i < std::min(copies, 64); ++i) EXPECT_EQ(flash->memory.bytes(0x70000000 + i * 0x1000, 512), font) << i;
}

TEST_F(FlashTest, ControllerTrafficOfEachOperation) {
    // Pin set-up shared by the read, write and erase sequences. The palette DMA writes the same
    // values in another order, so it spells them out itself.
    auto pins = [](Frames& f) { f.w(0x05, 0x42, 3, 0x55).w(0x05, 0x3C, 2, 0x300).w(0x05, 0x3E, 2, 0x300).w(0x05, 0x45, 2, 0x3FF); };
    struct Case {
        const char* name;
        std::function<void()> op;
        Frames expected;
    };
    std::vector<Case> cases;
    {
        Frames f;
        pins(f);
        f.w(4, 0x48, 1, 0).w(4, 0x47, 1, 0x80).w(4, 0x47, 1, 0x31).w(4, 0x4A, 1, 0x0C).w(4, 0x5F, 1, 1).w(4, 0x48, 1, 0);
        // The address is written once before the 0x53 pulse and again after it; both writes belong
        // to the expected sequence.
        f.w(4, 0x60, 1, 0).w(4, 0x4E, 4, 0x123456).w(4, 0x53, 1, 1).w(4, 0x53, 1, 0).w(4, 0x4E, 4, 0x123456);
        cases.push_back({"read 2 bytes", [&] { char b[2]; m->read_flash(m->spi_fd, 0x123456, 2, b); }, f});
    }
    {
        Frames f;
        pins(f);
        f.w(4, 0x47, 1, 0x80).w(4, 0x48, 1, 0).w(4, 0x47, 1, 0x31).w(4, 0x4C, 1, 6).w(4, 0x4D, 1, 5).w(4, 0x49, 1, 0x12);
        f.w(4, 0x5F, 1, 1).w(4, 0x48, 1, 0).w(4, 0x60, 1, 0).w(4, 0x4E, 4, 0x1FE).w(4, 0x4E, 4, 0x1FE);
        // The third byte falls on a new page, so address 0x200 is written between 0xA2 and 0xA3.
        // The last write, 0x201, is the end address and commits the partly filled page.
        f.w(4, 0x52, 1, 0xA1).w(4, 0x52, 1, 0xA2).w(4, 0x4E, 4, 0x200).w(4, 0x52, 1, 0xA3).w(4, 0x4E, 4, 0x201);
        cases.push_back({"write 3 bytes over a page end", [&] { char b[3] = {char(0xA1), char(0xA2), char(0xA3)}; m->write_flash(m->spi_fd, 0x1FE, 3, b); }, f});
    }
    {
        Frames f;
        pins(f);
        f.w(4, 0x48, 1, 0).w(4, 0x47, 1, 0x80).w(4, 0x47, 1, 0x01).w(4, 0x4B, 1, 0x52).w(4, 0x4C, 1, 6).w(4, 0x4D, 1, 5).w(4, 0x5F, 1, 1);
        // Register 0x48 gets 4 to start the erase and goes back to 0 once it is over; the DMA
        // below does the same with 2.
        f.w(4, 0x4E, 4, 0x10000).w(4, 0x48, 1, 4).w(4, 0x48, 1, 0);
        cases.push_back({"erase one 32 KB block", [&] { m->erase_flash(m->spi_fd, 16, 1, 1); }, f});
    }
    {
        Frames f;
        f.w(0x05, 0x42, 3, 0x55).w(0x05, 0x45, 2, 0x3FF).w(0x05, 0x3C, 2, 0x300).w(0x05, 0x3E, 2, 0x300);
        f.w(4, 0x08, 1, 0).w(4, 0x48, 1, 0).w(4, 0x47, 1, 0x80).w(4, 0x47, 1, 0x33).w(4, 0x5F, 1, 2).w(4, 0x49, 1, 0x12);
        f.w(4, 0x4A, 1, 0x0C).w(4, 0x4B, 1, 0xC7).w(4, 0x4C, 1, 6).w(4, 0x4D, 1, 5);
        f.w(4, 0x4E, 4, 0x10D3C00).w(4, 0x56, 4, 816u | 0x80000000u).w(4, 0x5A, 1, 4).w(9, 0x1F, 1, 0).w(4, 0x48, 1, 2).w(4, 0x48, 1, 0);
        cases.push_back({"palette DMA", [&] { m->osd_write_dma_sfl(m->spi_fd, 0x10D3C00, 0, 4, 816); }, f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip->clearLog();
        c.op();
        // The whole sequence is compared, so an added, dropped or reordered register write fails
        // the case even when the data would still come out right.
        EXPECT_EQ(rawWrites(), c.expected.v);
    }
}
