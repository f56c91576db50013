// The I2C accessor on /dev/i2c-0 and the simulated video bus behind it:
// transfers and their limits, multiplexer routing, EEPROM pages and write
// protection, and the board description of the sources.
#include <fstream>

#include "source_support.h"

namespace {

// The calls below rely on the accessor's results, 1 for a completed transfer and 0 for a refused
// or unanswered one, so a result can stand as a truth value.
class VideoBusTest : public SourceTest {
protected:
    int fd() const { return src->i2c_fd; }
    // Writes the channel mask to register 0 of the EEPROM multiplexer. The mask stays in force
    // until the next call, so a test must select again before it talks to another chip.
    bool selectEeprom(uint8_t mask) { return Drv_I2C0::i2c_write(fd(), video_i2c::EEPROM_MUX, 0, &mask, 1); }
};

TEST_F(VideoBusTest, WriteAndReadAreOneTransferEachAndTraced) {
    const uint8_t code = 0x20;
    pf::trace::clear();
    EXPECT_EQ(Drv_I2C0::i2c_write(fd(), video_i2c::AUDIO, 0, &code, 1), 1);
    uint8_t back = 0;
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::AUDIO, 0, &back, 1), 1);
    EXPECT_EQ(back, 0x20);
    // After the address 20, the write carries register and data together (00 20). The read shows
    // as two entries: register 00 is sent, then 20 comes back.
    EXPECT_EQ(trace(), std::vector<std::string>({"/dev/i2c-0 w 20 00 20", "/dev/i2c-0 w 20 00", "/dev/i2c-0 r 20 20"}));
}

TEST_F(VideoBusTest, FailedReadLeavesTheBufferAndLimitsAreKept) {
    uint8_t buf[300];
    // The fill pattern makes untouched bytes recognisable, both after a failed read and past the
    // end of a good one.
    std::memset(buf, 0xA5, sizeof buf);
    bus().audio->nak = true;
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::AUDIO, 0, buf, 4), 0);
    EXPECT_EQ(buf[0], 0xA5);
    EXPECT_EQ(Drv_I2C0::i2c_write(fd(), video_i2c::AUDIO, 0, buf, 1), 0);
    bus().audio->nak = false;

    // With the channel open the EEPROM would answer, so the zeros below come from the lengths
    // alone. The trace is cleared afterwards because this selection is itself traffic.
    ASSERT_TRUE(selectEeprom(0x01));
    pf::trace::clear();
    // Lengths the buffers cannot hold are refused before any traffic.
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, buf, Drv_I2C0::MAX_READ + 1), 0);
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, buf, 0), 0);
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, buf, -1), 0);
    EXPECT_EQ(Drv_I2C0::i2c_write(fd(), video_i2c::EEPROM, 0, buf, Drv_I2C0::MAX_WRITE + 1), 0);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(buf[299], 0xA5);
    // A whole EEPROM in one read.
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, buf, 256), 1);
    // Register 255 lands in buf[255], and the fill left in buf[256] shows that the read stopped at
    // 256 bytes.
    EXPECT_EQ(buf[255], 0xFF);
    EXPECT_EQ(buf[256], 0xA5);
}

TEST_F(VideoBusTest, ChipsBehindAMultiplexerAnswerOnlyOnTheirChannel) {
    uint8_t b;
    // All the EEPROMs share one bus address; different marks tell which of them answered.
    bus().eeprom[3]->regs[0] = 0x33;
    bus().eeprom[4]->regs[0] = 0x44;
    ASSERT_TRUE(selectEeprom(0x00));
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, &b, 1), 0);
    ASSERT_TRUE(selectEeprom(0x08));
    ASSERT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, &b, 1), 1);
    EXPECT_EQ(b, 0x33);
    // Channel bits do not simply follow the input number: input 3 is at 1 << 3 = 0x08, but input 4
    // is not at 1 << 4 = 0x10.
    ASSERT_TRUE(selectEeprom(0x20));   // input 4 is channel 0x20
    ASSERT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, &b, 1), 1);
    EXPECT_EQ(b, 0x44);
    // The set-up device hangs on channel 0x80; the receiver multiplexer
    // reaches no EEPROM.
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::SETUP, 0, &b, 1), 0);
    ASSERT_TRUE(selectEeprom(0x80));
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::SETUP, 0, &b, 1), 1);
    const uint8_t rx = 0x08;
    // The EEPROM multiplexer is closed first, so that only the receiver multiplexer is open. Its
    // mask 0x08 is the one that reached EEPROM 3 through the other multiplexer.
    ASSERT_TRUE(selectEeprom(0x00));
    ASSERT_TRUE(Drv_I2C0::i2c_write(fd(), video_i2c::RX_MUX, 0, &rx, 1));
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), video_i2c::EEPROM, 0, &b, 1), 0);

    // A model attached behind a channel by another chip's installer.
    auto extra = std::make_shared<sim::RegisterTarget>(4);
    extra->regs[2] = 0x5E;
    // The model is attached by its 7-bit address, while the accessor takes the shifted form: 0x5A
    // << 1 = 0xB4. The receiver multiplexer still holds 0x08, so the first read fails.
    bus().attachBehind(sim::VideoMux::Receiver, 0x10, 0x5A, extra);
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), 0xB4, 2, &b, 1), 0);
    const uint8_t in5 = 0x10;
    ASSERT_TRUE(Drv_I2C0::i2c_write(fd(), video_i2c::RX_MUX, 0, &in5, 1));
    ASSERT_EQ(Drv_I2C0::i2c_read(fd(), 0xB4, 2, &b, 1), 1);
    EXPECT_EQ(b, 0x5E);
    // Channel 0x10 stays selected, so the read after this fails because the model is gone, not
    // because of the routing.
    bus().detachBehind(sim::VideoMux::Receiver, 0x10, 0x5A);
    EXPECT_EQ(Drv_I2C0::i2c_read(fd(), 0xB4, 2, &b, 1), 0);
}

TEST_F(VideoBusTest, EepromPagesWrapAndTheWriteLineProtects) {
    ASSERT_TRUE(selectEeprom(0x01));
    auto& e = *bus().eeprom[0];
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fpga->pad_edid_wp = 0;
    ASSERT_TRUE(Drv_I2C0::i2c_write(fd(), video_i2c::EEPROM, 0x0E, data, 8));   // page 8..15, starting at 14
    // Eight bytes fill the 8-byte page exactly: 1 and 2 go to 0x0E and 0x0F, then 3 to 8 go to
    // 0x08 to 0x0D. The address never carries into 0x10, which keeps 0xFF.
    EXPECT_EQ(e.regs[0x0E], 1);
    EXPECT_EQ(e.regs[0x0F], 2);
    EXPECT_EQ(e.regs[0x08], 3);   // wrapped inside the page
    EXPECT_EQ(e.regs[0x0D], 8);
    EXPECT_EQ(e.regs[0x10], 0xFF);

    fpga->pad_edid_wp = 0x10;
    const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The result is 1 although the data is dropped, so a caller can only notice protection by
    // reading back.
    EXPECT_TRUE(Drv_I2C0::i2c_write(fd(), video_i2c::EEPROM, 0x08, other, 8));   // acknowledged, not stored
    EXPECT_EQ(e.regs[0x08], 3);
    auto log = e.pageWrites();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].protectedWrite);
    EXPECT_TRUE(log[1].protectedWrite);
}

TEST_F(VideoBusTest, BoardDescriptionSetsTheSources) {
    // The default description was written into this root when the board
    // started: HDMI1 and HDMI3 live, the others dark.
    const std::string written = readFile("/sim/video_sources.conf");
    EXPECT_NE(written.find("HDMI1 = 1920x1080@60\n"), std::string::npos);
    EXPECT_NE(written.find("HDMI3 = 1920x1080@60\n"), std::string::npos);
    // Input numbers count EXT as 0 and DVI as 1, so HDMI1 is input 2 and HDMI3 is input 4.
    for (int input : {2, 4}) {
        ASSERT_TRUE(bus().source(input).has_value()) << input;
        EXPECT_EQ(bus().source(input)->hActive, 1920);
        EXPECT_EQ(bus().source(input)->rate, 60);
    }
    for (int input : {0, 1, 3, 5}) EXPECT_FALSE(bus().source(input).has_value()) << input;

    // Mixes valid entries with an unknown input, an impossible timing and a line without "=", none
    // of which may stop the others from loading.
    writeFile("/sim/video_sources.conf",
              "# test board\n"
              "EXT = 1920x1080i@50\n"
              "DVI = 1280x720@60   # with a comment\n"
              "HDMI1 = none\n"
              "HDMI2 = 5x5@60\n"
              "HDMI9 = 1920x1080@60\n"
              "garbage\n");
    bus().loadDescription(host("/sim/video_sources.conf"));
    ASSERT_TRUE(bus().source(0).has_value());
    EXPECT_TRUE(bus().source(0)->interlaced);
    // Interlaced timings count the lines of one field: 1080 / 2 = 540.
    EXPECT_EQ(bus().source(0)->vActive, 540);
    EXPECT_EQ(bus().source(0)->rate, 50);
    ASSERT_TRUE(bus().source(1).has_value());
    EXPECT_EQ(bus().source(1)->hTotal, 1650);
    // 1650 pixels x 750 lines x 60 Hz = 74,250,000 Hz, held in kHz.
    EXPECT_EQ(bus().source(1)->pixelKHz, 74250u);
    // HDMI1 was live by default, so "none" has to clear a source already set.
    EXPECT_FALSE(bus().source(2).has_value());
    EXPECT_FALSE(bus().source(3).has_value());   // a bad timing leaves the input empty
}

TEST_F(VideoBusTest, TimingsOfModesWithoutAStandardEntry) {
    auto t = sim::parseTiming("1600x900@56");
    ASSERT_TRUE(t.has_value());
    // Blanking adds 160 columns and 45 lines to 1600x900. The back porch is what remains of the
    // 160: 160 - 48 - 32 = 80. The clock is 1760 x 945 x 56 / 1000, cut to 93139 kHz.
    EXPECT_EQ(t->hTotal, 1760);
    EXPECT_EQ(t->vTotal, 945);
    EXPECT_EQ(t->hBack(), 1760 - 1600 - 48 - 32);
    EXPECT_EQ(t->pixelKHz, 1760u * 945 * 56 / 1000);
    // Without a suffix the format is -1, because 0 already means rgb.
    EXPECT_EQ(t->colorFormat, -1);
    struct { const char* text; int8_t format; } formats[] = {
        {"3840x2160@60/420", 3}, {"1920x1080@60/422", 1}, {"1920x1080@60/444", 2}, {"1920x1080@60/rgb", 0}};
    for (auto& f : formats) {
        auto ft = sim::parseTiming(f.text);
        ASSERT_TRUE(ft.has_value()) << f.text;
        EXPECT_EQ(ft->colorFormat, f.format) << f.text;
    }
    // The whole text must parse: a missing or zero rate, an oversized width, trailing characters
    // and an unknown format suffix each give no timing.
    for (const char* bad : {"", "1920x1080", "1920x1080@0", "99999x1080@60", "axb@60", "1920x1080@60x",
                            "1920x1080@60/420x", "1920x1080@60/411"})
        EXPECT_FALSE(sim::parseTiming(bad).has_value()) << bad;
}

}  // namespace
