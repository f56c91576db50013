// The parameter image: defaults of a new device, the load at start, bad
// files, the PC write entry points, the settings accessors and user-mode
// slots and navigation.
#include <QString>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/file_store.h"
#include "core/utils.h"
#include "param_support.h"
#include "support/file_faults.h"

namespace {

// The default parameter image (offsets 0x300..0xFFF), written out from the
// field table independently of the code's constants: {offset, u16 value}.
std::string expectedDefaultFile() {
    // The file is two header bytes, then the image from offset 0x300, so image offset off lies at
    // file position off - 0x2FE: 0x300 is at 2 and 0xFFF at 3329. The remaining 766 bytes up to
    // 4096 stay zero.
    std::string f(4096, '\0');
    f[0] = f[1] = char(0xAA);
    // Stores a word low byte first. For example, put(0x562, 1920) writes 0x80 at file position
    // 0x264 and 0x07 at 0x265.
    auto put = [&](unsigned off, unsigned v) {
        f[off - 0x2FE] = char(v & 0xFF);
        f[off - 0x2FE + 1] = char(v >> 8);
    };
    put(0x302, 100);
    // Six records of three words, 6 bytes apart from 0x380, so the last one begins at 0x39E.
    const unsigned edid[6][3] = {{1920, 1080, 60}, {1920, 1080, 60}, {1920, 1080, 60},
                                 {1920, 1080, 60}, {3840, 2160, 60}, {3840, 2160, 60}};
    for (unsigned s = 0; s < 6; ++s)
        for (unsigned k = 0; k < 3; ++k) put(0x380 + 6 * s + 2 * k, edid[s][k]);
    put(0x562, 1920);
    put(0x564, 1080);
    put(0x56A, 1);
    put(0x56C, 1);
    put(0x56E, 1920);
    put(0x570, 1080);
    put(0x584, 4096);
    put(0x586, 2048);
    put(0x58C, 4096);
    put(0x58E, 2048);
    // The range holds 64 records of 10 bytes: 40 crop entries up to 0x750, then 24 spare ones.
    // Record 62, at 0x82C, is the one whose width word is 0.
    for (unsigned off = 0x5C0; off < 0x840; off += 10) {   // crop table and spare records
        put(off, 0x0005);
        put(off + 6, off == 0x82C ? 0 : 1920);
        put(off + 8, 1080);
    }
    put(0x880, 100);
    put(0x882, 50);
    put(0x884, 10);
    put(0x886, 50);
    put(0x888, 2);
    put(0x88A, 64);
    put(0x88C, 64);
    put(0x88E, 64);
    for (unsigned k = 0; k < 16; ++k) put(0x8A0 + 2 * k, k);
    put(0x8DE, 1);
    // The window records are 26 bytes apart from 0x8E0, with the source in the fifth word. Window
    // 0 therefore has its source 4 at 0x8E8, the word the bad-file test reads.
    const unsigned source[6] = {4, 5, 3, 2, 1, 0};
    for (unsigned w = 0; w < 6; ++w) {
        unsigned base = 0x8E0 + 26 * w;
        put(base, w == 0 ? 1 : 0);
        put(base + 8, source[w]);
        put(base + 14, 4096);
        put(base + 16, 2048);
    }
    return f;
}

const char* const kParamFile = "/data/ram_device_info";

// Times `text` occurs in the program's log.
size_t logCount(const std::string& text) {
    // A log that does not exist reads as empty and counts 0, so a test expecting no message also
    // passes when nothing was ever logged.
    std::ifstream in(pf::path("/data/varkojy/log/zadEnglneLog"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Copies raw bytes, zeros included, so that images can be compared as strings. The caller must
// keep from + len within the 4096-byte image.
std::string imageFrom(const QevRamPara* p, unsigned from, unsigned len) {
    return std::string(reinterpret_cast<const char*>(p->ram_para) + from, len);
}

}  // namespace

TEST_F(ParamTest, NewDeviceRootGivesTheDefaultImage) {
    const std::string expected = expectedDefaultFile();
    // The built-in list is checked before any instance is asked for, so a wrong constant shows up
    // apart from a wrong store or load.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ConfigEngine::default_para_ramlist.data()), 4096), expected);

    // This call creates the missing parameter file. It has to come before the image is loaded,
    // since QevRamPara alone makes no file.
    ConfigEngine::pInstance();
    ASSERT_TRUE(exists("/data/ram_device_info"));
    EXPECT_EQ(readFile("/data/ram_device_info"), expected);

    QevRamPara* p = QevRamPara::pInstance();
    // Skips the two header bytes; the 3328 bytes after them are the image from 0x300 to 0xFFF.
    EXPECT_EQ(imageFrom(p, 0x300, 3328), expected.substr(2, 3328));
    EXPECT_EQ(std::memcmp(p->ram_para, p->RAM_SAVED_IMAGE, 4096), 0);
    EXPECT_EQ(g_language, 0);
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(p->QevUserModeSaved(i)) << i;
    // Register bytes preset at load.
    EXPECT_EQ(p->RAM_REG_BLOCK[37], 0x80);
    EXPECT_EQ(p->RAM_REG_BLOCK[38], 0x1F);
    EXPECT_EQ(p->RAM_REG_BLOCK[39], 0x07);
    EXPECT_EQ(p->RAM_REG_BLOCK[40], 0);
}

TEST_F(ParamTest, LoadClearsStartFieldsWhateverTheFileHolds) {
    std::string f = expectedDefaultFile();
    auto put = [&](unsigned off, unsigned v) {
        f[off - 0x2FE] = char(v & 0xFF);
        f[off - 0x2FE + 1] = char(v >> 8);
    };
    put(0x300, 2);        // language Russian: kept
    put(0x844, 1);        // screen off: cleared
    put(0x360, 0x0305);   // pattern and the byte after it: cleared
    put(0x362, 7);        // current mode: cleared
    put(0x364, 0x0903);   // store request: high byte cleared, then carried out
    put(0x560, 4);        // splice mode: cleared
    put(0x562, 1280);     // LED width: kept
    writeFile("/data/ram_device_info", f);
    QevRamPara* p = QevRamPara::pInstance();
    EXPECT_EQ(p->word(0x844), 0);
    EXPECT_EQ(p->word(0x360), 0);
    EXPECT_EQ(p->word(0x362), 0);
    EXPECT_EQ(p->word(0x364), 0);
    // The request's low byte, 3, counts modes from 1 and so names slot 2. Its high byte, 9, plays
    // no part, and the word reads 0 once the store is done.
    EXPECT_TRUE(p->QevUserModeSaved(2));
    EXPECT_EQ(p->word(0x560), 0);
    EXPECT_EQ(p->word(0x562), 1280);
    EXPECT_EQ(p->word(0x300), 2);
    EXPECT_EQ(g_language, 2);
    // Although several words differ from the file, the image, the saved copy and the applied copy
    // agree after the load, so the cleared fields do not look like changes still to be handled.
    EXPECT_EQ(std::memcmp(p->ram_para, p->RAM_SAVED_IMAGE, 4096), 0);
    EXPECT_EQ(std::memcmp(p->ram_para, p->QevAppliedImage(), 4096), 0);
}

TEST_F(ParamTest, BadParameterFilesKeepDefaultsForWhatTheyLack) {
    const std::string defaults = expectedDefaultFile();
    struct Case {
        const char* what;
        std::string file;
        uint16_t ledWidth;    // 0x562
        uint16_t brightness;  // 0x880
    };
    // The cut leaves 616 bytes, whose last whole word is 0x564. Brightness at 0x880 lies past the
    // end, so the short case expects width 1280 from the file but brightness 100 from the
    // defaults.
    std::string shortFile = defaults.substr(0, 0x566 - 0x2FE);   // holds up to the LED height
    shortFile[0x562 - 0x2FE] = char(0x00);
    shortFile[0x562 - 0x2FE + 1] = char(0x05);                  // width 1280
    // The 5000 extra bytes lie past the 4096 that belong to the file, and none of them may show up
    // in the image.
    std::string longFile = defaults + std::string(5000, char(0x5A));
    const Case cases[] = {
        {"empty", "", 1920, 100},
        {"two marker bytes only", bytes({0xAA, 0xAA}), 1920, 100},
        {"short", shortFile, 1280, 100},
        {"over-long", longFile, 1920, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The model is reset before the file is written, so that the instances asked for below
        // start again and read this case's file.
        resetModel();
        writeFile("/data/ram_device_info", c.file);
        ConfigEngine::pInstance();   // an existing file is left as it is
        EXPECT_EQ(readFile("/data/ram_device_info"), c.file);
        QevRamPara* p = QevRamPara::pInstance();
        EXPECT_EQ(p->word(0x562), c.ledWidth);
        EXPECT_EQ(p->word(0x880), c.brightness);
        EXPECT_EQ(p->word(0x8E8), 4);
        EXPECT_EQ(std::memcmp(p->ram_para, p->RAM_SAVED_IMAGE, 4096), 0);
    }
}

TEST_F(ParamTest, ShortParameterFileIsLoggedOnceAndSavedInTheDefaultLayout) {
    const std::string defaults = expectedDefaultFile();
    std::string shortFile = defaults.substr(0, 0x566 - 0x2FE);
    shortFile[0x562 - 0x2FE + 1] = char(0x05);   // LED width 1280 + 0x80
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"one byte", bytes({0x55})},
        {"short", shortFile},
    };
    const std::string warning = "/data/ram_device_info is shorter than the parameter image";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        resetModel();
        // Removes the log of the case before, so the count of 1 below belongs to this start alone.
        std::filesystem::remove_all(host("/data/varkojy"));
        writeFile(kParamFile, c.second);
        ConfigEngine::pInstance();
        QevRamPara* p = QevRamPara::pInstance();
        EXPECT_EQ(logCount(warning), 1u);
        // 77 differs from the default 100, so the file comparison below can tell the image in
        // memory from the built-in defaults.
        p->setWord(0x880, 77);
        ASSERT_EQ(p->ram_file_write(p->ram_para), QevRamPara::RAM_FILE_WRITTEN);
        const std::string f = readFile(kParamFile);
        ASSERT_EQ(f.size(), 4096u);
        // The bytes the file had, the image, and the default file's header and tail.
        const std::string header = (c.second + defaults).substr(0, 2);
        // A byte the old file had is kept and a lacking one comes from the defaults: the one-byte
        // file gives 0x55 0xAA, the empty one 0xAA 0xAA.
        EXPECT_EQ(f.substr(0, 2), header);
        EXPECT_EQ(f.substr(2, 3328), imageFrom(p, 0x300, 3328));
        EXPECT_EQ(f.substr(3330), defaults.substr(3330));
        // Saving has not added a second warning about the same file.
        EXPECT_EQ(logCount(warning), 1u);
    }
    // A whole file is taken without a word.
    resetModel();
    std::filesystem::remove_all(host("/data/varkojy"));
    writeFile(kParamFile, defaults);
    QevRamPara::pInstance();
    EXPECT_EQ(logCount(warning), 0u);
}

TEST_F(ParamTest, ParameterFileThatCannotBeOpenedIsKeptAndLogged) {
    std::string mine = expectedDefaultFile();
    mine[0x880 - 0x2FE] = 33;   // the user's brightness
    writeFile(kParamFile, mine);

    // Read-only: read as it is, never replaced by the defaults.
    ::chmod(host(kParamFile).c_str(), 0444);
    {
        // Root may open files whatever their mode bits, so the start under test runs within this
        // object's scope. The file's content is compared only after that scope has ended.
        NoPermissionOverride asUser;
        ConfigEngine::pInstance();
        EXPECT_EQ(QevRamPara::pInstance()->word(0x880), 33);
    }
    EXPECT_EQ(readFile(kParamFile), mine);
    EXPECT_EQ(logCount("cannot open /data/ram_device_info for update: Permission denied"), 1u);

    // Unreadable: the defaults run the device, and a save keeps the file.
    resetModel();
    ::chmod(host(kParamFile).c_str(), 0);
    {
        NoPermissionOverride asUser;
        ConfigEngine::pInstance();
        QevRamPara* p = QevRamPara::pInstance();
        EXPECT_EQ(p->word(0x880), 100);
        p->setWord(0x882, 44);
        // The save has to refuse. Replacing a file by renaming needs rights on the folder, not on
        // the file, so mode 0 alone would not protect the user's settings from being overwritten
        // by defaults plus this one edit.
        EXPECT_EQ(p->ram_file_write(p->ram_para), QevRamPara::RAM_FILE_FAILED);
    }
    EXPECT_GE(logCount("cannot read /data/ram_device_info: Permission denied"), 2u);
    ::chmod(host(kParamFile).c_str(), 0644);
    EXPECT_EQ(readFile(kParamFile), mine);
}

TEST_F(ParamTest, StaleTemporaryFilesAreRemovedAtStart) {
    // This version's temporaries, and those earlier versions named after the file.
    const char* const stale[] = {"/data/.storeQ1w2E3", "/data/modes/.storeZ9x8Y7", "/data/ram_device_info.tmp",
                                 "/data/ram_device_info.tmpAb12Cd", "/data/modes/custom_mode3.tmpZZ99zz",
                                 "/data/modes/MO0a.json.tmpAb12Cd"};
    for (const char* f : stale) writeFile(f, "left by a writer killed midway");
    // The ending is the same as that of an old temporary, but "other" is not a file this program
    // stores, so the ending alone must not be enough for removal.
    writeFile("/data/other.tmpAb12Cd", "not ours");
    ConfigEngine::pInstance();
    QevRamPara::pInstance();
    for (const char* f : stale) EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists("/data/other.tmpAb12Cd"));
    EXPECT_TRUE(exists(kParamFile));
}

// ConfigEngine is left out here on purpose: the image falls back to the built-in defaults, and
// loading it does not create the file.
TEST_F(ParamTest, MissingParameterFileWithoutStoreLeavesDefaults) {
    QevRamPara* p = QevRamPara::pInstance();
    EXPECT_FALSE(exists("/data/ram_device_info"));
    EXPECT_EQ(imageFrom(p, 0x300, 3328), expectedDefaultFile().substr(2, 3328));
}

TEST_F(ParamTest, PcImageWriteBounds) {
    QevRamPara* p = QevRamPara::pInstance();
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        unsigned addr;
        unsigned short len;
        int result;
    };
    // A write may end exactly at 4096: 4090 + 6 passes and 4090 + 7 does not. An empty write is
    // accepted at 4096 but not beyond. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a bare test of the
    // sum would let it through.
    const Case cases[] = {
        {4090, 6, 0}, {4090, 7, 1}, {4096, 0, 0}, {4097, 0, 1}, {0xFFFFFFFF, 2, 1}, {0x880, 2, 0},
    };
    for (const Case& c : cases) {
        unsigned char before[4096];
        std::memcpy(before, p->ram_para, 4096);
        EXPECT_EQ(p->QevRamParaDeal(buf, c.len, c.addr), c.result) << c.addr << "+" << c.len;
        // A refused write must change nothing, not even the bytes that would have fitted.
        if (c.result) {
            EXPECT_EQ(std::memcmp(before, p->ram_para, 4096), 0);
        }
    }
    // Left by the first case, which put the buffer's sixth byte at 4095. The word below comes from
    // the last case, whose bytes 1 and 2 read low byte first as 0x0201.
    EXPECT_EQ(p->ram_para[4095], 6);
    EXPECT_EQ(p->word(0x880), 0x0201);
    EXPECT_EQ(flag(), 0);   // staged only
}

TEST_F(ParamTest, PcUserModeWriteBounds) {
    QevRamPara* p = QevRamPara::pInstance();
    unsigned char buf[4] = {0xAA, 0xAA, 0x12, 0x34};
    struct Case {
        unsigned addr;
        unsigned short len;
        int result;
    };
    // An address is the mode number times 0x1000 plus the offset in the record, and modes 1 to 16
    // are slots 0 to 15. So 0x10002 is byte 2 of slot 15, and a write running past 0xFFF would
    // enter the next mode's range.
    const Case cases[] = {
        {17 * 0x1000, 1, 1},          // mode 17
        {0 * 0x1000 + 5, 1, 1},       // mode 0
        {16 * 0x1000 + 2, 2, 0},      // slot 15, record byte 2
        {1 * 0x1000 + 4094, 2, 0},    // ends on the record's last byte
        {1 * 0x1000 + 4095, 2, 1},    // would pass byte 4095
        {3 * 0x1000 + 0xFFF, 4, 1},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> before(sizeof p->RAM_USER_MODE_SLOT);
        std::memcpy(before.data(), p->RAM_USER_MODE_SLOT, before.size());
        EXPECT_EQ(p->QevModeUserRamParaDeal(buf + 2, c.len, c.addr), c.result) << std::hex << c.addr;
        if (c.result) {
            EXPECT_EQ(std::memcmp(before.data(), p->RAM_USER_MODE_SLOT, before.size()), 0);
        }
    }
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[15][2], 0x12);
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[15][3], 0x34);
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[0][4094], 0x12);
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[0][4096], 0);   // the slot's two bytes past the record stay
}

TEST_F(ParamTest, EdidSetterFollowsTheApplyRuleAndChecksTheSource) {
    QevRamPara* p = QevRamPara::pInstance();
    // Source 5 has its record at 0x380 + 6 * 5 = 0x39E, with width, height and rate in consecutive
    // words.
    p->QevSetEDIDPara(5, 1280, 720, 50);
    EXPECT_EQ(p->word(0x39E), 1280);
    EXPECT_EQ(p->word(0x3A0), 720);
    EXPECT_EQ(p->word(0x3A2), 50);
    EXPECT_EQ(flag(), 1);

    setFlag(0);
    unsigned char before[4096];
    std::memcpy(before, p->ram_para, 4096);
    // Sources 6 and -1 would fall at 0x3A4 and 0x37A, just outside the six records. Both calls
    // must leave the image and the flag alone.
    p->QevSetEDIDPara(6, 1, 2, 3);
    p->QevSetEDIDPara(-1, 1, 2, 3);
    EXPECT_EQ(std::memcmp(before, p->ram_para, 4096), 0);
    EXPECT_EQ(flag(), 0);
}

TEST_F(ParamTest, LanguageChangeAndCurrentMode) {
    QevRamPara* p = QevRamPara::pInstance();
    EXPECT_EQ(p->QevLanguageChanged(), 0);
    p->setWord(0x300, 3);
    EXPECT_EQ(p->QevLanguageChanged(), 1);
    EXPECT_EQ(g_language, 3);
    EXPECT_EQ(p->QevLanguageChanged(), 1);   // until persisted

    // Only the low byte counts, and only up to 16: 0x0105 gives 5, while 17 and 0x00FF give 0,
    // meaning no mode.
    const struct { uint16_t word; int index; } modes[] = {{0, 0}, {16, 16}, {17, 0}, {0x0105, 5}, {0x00FF, 0}};
    for (auto m : modes) {
        p->setWord(0x362, m.word);
        EXPECT_EQ(p->QevGetCurrentModeIndex(), m.index) << m.word;
    }
}

// ---- user modes ----

TEST_F(ParamTest, UserModeFilesLoadAsTheyAre) {
    writeFile("/data/modes/custom_mode1", modeRecord(0xAA, 0xAA));
    // Ten bytes end at index 9, so the byte set there shows that a short record is loaded to its
    // very end.
    std::string shortRec = modeRecord(0xAA, 0xAA, 10);
    shortRec[9] = 0x77;
    writeFile("/data/modes/custom_mode2", shortRec);
    std::string longRec = modeRecord(0xAA, 0xAA, 5000);
    longRec[4095] = 0x44;
    longRec[4096] = 0x55;
    writeFile("/data/modes/custom_mode3", longRec);
    writeFile("/data/modes/custom_mode4", "");               // holds nothing: markers as constructed
    writeFile("/data/modes/custom_mode5", modeRecord(0, 0)); // neither saved nor empty
    writeFile("/data/modes/custom_mode16", modeRecord(0xAA, 0xAA));

    QevRamPara* p = QevRamPara::pInstance();
    // File numbers start at 1 and slots at 0, so custom_mode1, 2, 3 and 16 fill slots 0, 1, 2 and
    // 15.
    const int saved[16] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p->QevUserModeSaved(i), saved[i]) << i;
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[1][9], 0x77);
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[2][4095], 0x44);
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[2][4096], 0);   // only 4096 bytes read
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[3][0], 0);      // empty file: neither marker set
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[6][0], 0xFF);   // no file: empty
    EXPECT_EQ(p->RAM_USER_MODE_SLOT[6][1], 0xFF);
    // Slot numbers outside 0 to 15 also return 0, the value a finished delete gives, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(p->mode_file_deal(16, 0), 0);
    EXPECT_EQ(p->mode_file_deal(-1, 1), 0);
}

TEST_F(ParamTest, UserModeNavigation) {
    QevRamPara* p = QevRamPara::pInstance();
    // 0x100 lies outside the slots 0 to 15, so it cannot be taken for one.
    const int none = 0x100;
    // No saved slot: nothing in any direction.
    for (int dir = 0; dir <= 2; ++dir)
        for (int from : {0, 5, 15, 16}) EXPECT_EQ(p->QevUserModeIndex(char(from), char(dir)), none);

    // Rewrites the two marker bytes of all 16 slots, 0xAA 0xAA for saved and 0xFF 0xFF for empty,
    // so nothing carries over from the case before.
    auto saveOnly = [&](std::initializer_list<int> savedSlots) {
        for (int i = 0; i < 16; ++i) p->RAM_USER_MODE_SLOT[i][0] = p->RAM_USER_MODE_SLOT[i][1] = 0xFF;
        for (int i : savedSlots) p->RAM_USER_MODE_SLOT[i][0] = p->RAM_USER_MODE_SLOT[i][1] = 0xAA;
    };
    struct Case {
        std::initializer_list<int> saved;
        int from, dir, result;
    };
    // Direction 0 looks backwards, 1 forwards, and 2 forwards starting with the given slot itself;
    // the search wraps round. With 2 and 9 saved, 10 in direction 2 passes 15 and 0 and ends at 2,
    // and a lone slot finds itself. A start of 16 finds nothing in direction 1 but is accepted in
    // 0 and 2; 17 or direction 3 finds nothing.
    const Case cases[] = {
        {{5}, 5, 1, 5},     {{5}, 5, 0, 5},     {{5}, 2, 2, 5},     {{5}, 3, 0, 5},
        {{5}, 16, 2, 5},    {{5}, 16, 0, 5},    {{5}, 0, 0, 5},     {{5}, 16, 1, none},
        {{5}, 17, 2, none}, {{5}, 5, 3, none},  {{5}, 6, 2, 5},
        {{2, 9}, 2, 1, 9},  {{2, 9}, 9, 1, 2},  {{2, 9}, 9, 0, 2},  {{2, 9}, 2, 0, 9},
        {{2, 9}, 9, 2, 9},  {{2, 9}, 10, 2, 2}, {{0, 15}, 15, 1, 0}, {{0, 15}, 0, 0, 15},
    };
    for (const Case& c : cases) {
        saveOnly(c.saved);
        EXPECT_EQ(p->QevUserModeIndex(char(c.from), char(c.dir)), c.result)
            << "from " << c.from << " dir " << c.dir << " first saved " << *c.saved.begin();
    }
    // A slot with markers 0xAA 0x00 is not saved.
    saveOnly({});
    p->RAM_USER_MODE_SLOT[4][0] = 0xAA;
    p->RAM_USER_MODE_SLOT[4][1] = 0x00;
    EXPECT_EQ(p->QevUserModeIndex(4, 2), none);
}

TEST_F(ParamTest, DeletingAUserModeRemovesItsFilesAndEmptiesIt) {
    struct Case {
        int slot;
        uint16_t osdOn;
        const char* osdFile;
        bool osdRemoved;
    };
    // The OSD file carries the mode number, slot + 1, as two hex digits: slot 9 gives 0a and slot
    // 15 gives 10.
    const Case cases[] = {
        {9, 1, "/data/modes/MO0a.json", true},
        {0, 1, "/data/modes/MO01.json", true},
        {15, 1, "/data/modes/MO10.json", true},
        {4, 0, "/data/modes/MO05.json", false},
    };
    for (const Case& c : cases) {
        std::string rec = modeRecord(0xAA, 0xAA);
        // Record offset 1230 is image offset 0x84C less 0x37E, the word that says whether the OSD
        // is on.
        rec[1230] = char(c.osdOn);
        const std::string file = "/data/modes/custom_mode" + std::to_string(c.slot + 1);
        writeFile(file, rec);
        // The OSD file is written for slot 4 as well, so its survival below comes from the
        // record's OSD word being 0 and not from a missing file.
        writeFile(c.osdFile, "{}");
    }
    // Asked for only after the files are in place, because the slots are filled when the instance
    // loads.
    QevRamPara* p = QevRamPara::pInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::string file = "/data/modes/custom_mode" + std::to_string(c.slot + 1);
        EXPECT_EQ(QevRamPara::mode_file_path(c.slot), file);
        EXPECT_EQ(QevRamPara::mode_osd_path(c.slot), c.osdFile);
        ASSERT_TRUE(p->QevUserModeSaved(c.slot));
        // Drops the commands of the start and of earlier cases, so that front() is the first
        // command of this delete.
        pf::shell::clearHistory();
        EXPECT_EQ(p->mode_file_deal(c.slot, 1), 0);
        EXPECT_FALSE(exists(file));
        EXPECT_EQ(exists(c.osdFile), !c.osdRemoved);
        EXPECT_EQ(p->RAM_USER_MODE_SLOT[c.slot][0], 0xFF);
        EXPECT_EQ(p->RAM_USER_MODE_SLOT[c.slot][1], 0xFF);
        // The whole record is emptied, not only its markers: this byte was 1 in three of the
        // cases.
        EXPECT_EQ(p->RAM_USER_MODE_SLOT[c.slot][1230], 0);
        auto h = pf::shell::history();
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h.front(), "rm  -rf  " + file);
        EXPECT_EQ(count(h, std::string("rm  -rf  ") + c.osdFile), c.osdRemoved ? 1u : 0u);
    }
}

TEST_F(ParamTest, StoringAModeWritesItsRecordAndOsdCopy) {
    writeFile("/data/configs/omenu.json", "{\"osd\":1}");
    QevRamPara* p = QevRamPara::pInstance();
    p->setWord(0x84C, 1);   // OSD on
    p->setWord(0x880, 42);
    // The image part of a record ends at 2 + 3200 = 3202, so byte 4000 can reach the file only
    // from the slot's own memory.
    p->RAM_USER_MODE_SLOT[9][4000] = 0x3C;   // spare byte of the slot
    EXPECT_EQ(p->mode_file_write(9, 0), 0);
    const std::string rec = readFile("/data/modes/custom_mode10");
    ASSERT_EQ(rec.size(), 4096u);
    EXPECT_EQ(uint8_t(rec[0]), 0xAA);
    EXPECT_EQ(uint8_t(rec[1]), 0xAA);
    // After the two markers come the 3200 image bytes from 0x380 to 0xFFF; what lies below 0x380,
    // such as the language, is not part of a mode.
    EXPECT_EQ(rec.substr(2, 3200), imageFrom(p, 0x380, 3200));
    // Image offset 0x880 becomes record offset 0x502, since the record puts 0x380 at byte 2.
    EXPECT_EQ(le16(rec, 0x880 - 0x37E), 42);
    EXPECT_EQ(uint8_t(rec[4000]), 0x3C);
    EXPECT_TRUE(p->QevUserModeSaved(9));
    EXPECT_EQ(readFile("/data/modes/MO0a.json"), "{\"osd\":1}");
    for (const auto& e : std::filesystem::directory_iterator(host("/data/modes")))
        EXPECT_FALSE(file_store::isTemporary(e.path().filename().string())) << e.path();

    // No OSD copy when told not to, or when the OSD is off.
    EXPECT_EQ(p->mode_file_write(2, 1), 0);
    EXPECT_FALSE(exists("/data/modes/MO03.json"));
    p->setWord(0x84C, 0);
    EXPECT_EQ(p->mode_file_write(3, 0), 0);
    EXPECT_FALSE(exists("/data/modes/MO04.json"));
    // Writing reports a slot out of range with 1, whereas mode_file_deal returns 0 for one.
    EXPECT_EQ(p->mode_file_write(16, 0), 1);

    // The next start reads the stored mode back.
    resetModel();
    EXPECT_TRUE(QevRamPara::pInstance()->QevUserModeSaved(9));
}

TEST_F(ParamTest, ResetRewritesTheFileFromTheDefaults) {
    std::string f = expectedDefaultFile();
    f[0x880 - 0x2FE] = 20;   // brightness 20
    f[0x300 - 0x2FE] = 1;    // English
    writeFile("/data/ram_device_info", f);
    QevRamPara* p = QevRamPara::pInstance();
    // Makes sure the file's 20 was really loaded; otherwise finding 100 after the reset would
    // prove nothing.
    ASSERT_EQ(p->word(0x880), 20);
    p->ram_para_reset();
    EXPECT_EQ(readFile("/data/ram_device_info"), expectedDefaultFile());
    EXPECT_EQ(p->word(0x880), 100);
    EXPECT_EQ(g_language, 0);
    // Image and saved copy agree again, so comparing these two no longer shows that brightness
    // went from 20 to 100. The check below makes sure that change is still reported.
    EXPECT_EQ(std::memcmp(p->ram_para, p->RAM_SAVED_IMAGE, 4096), 0);
    EXPECT_TRUE(p->QevApplyChanged(0x880));   // the scaler still has the old value to replace
}

