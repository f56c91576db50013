// ctest-labels: threads
// The parameter sync: page refresh, the PC's store request, code 2,
// persistence, and the scaler's applied copy against a persist that runs
// between a write and the scaler's pass.
#include <QCoreApplication>
#include <QObject>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/file_store.h"
#include "param_support.h"
#include "support/file_faults.h"
#include "ui/frame/mainwindow.h"

namespace {

// Offsets into the parameter file of image offsets.
constexpr unsigned fileOff(unsigned imageOffset) { return imageOffset - 0x2FE; }

class SyncTest : public ParamTest {
protected:
    void SetUp() override {
        ParamTest::SetUp();
        ConfigEngine::pInstance();
        ram = QevRamPara::pInstance();
        sync = SyncUpdate::pInstance();
        QObject::connect(ram, &QevRamPara::sig_update_para, sync, &SyncUpdate::para_sync);
        pf::shell::clearHistory();
    }
    void TearDown() override {
        delete mainWindow;
        mainWindow = nullptr;
        ParamTest::TearDown();
    }
    void openMainWindow() {
        mainWindow = new MainWindow();
        g_mainwindow = mainWindow;
    }
    size_t syncCommands() const { return count(pf::shell::history(), "sync"); }
    static void deliverQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    // One pass of the scaler manager as far as the hand-off goes, on a
    // thread of its own as the manager's: takes its copy of the image under
    // the mutex, runs `during` (what happens while the pass applies, the
    // mutex let go), then returns the words among `watch` in which the copy
    // differs from the scaler's applied copy. Its notification is delivered.
    std::vector<unsigned> scalerPass(std::initializer_list<unsigned> watch,
                                     const std::function<void()>& during = {}) {
        std::vector<unsigned> changed;
        c331_manage* m = c331_manage::p_c331_manage;
        if (m->para_change_flag == 0) return changed;
        std::thread pass([&] {
            m->para_mutex.lock();
            const uint8_t flag = m->para_change_flag;
            const unsigned raises = m->para_change_flag.raises();
            ram->QevApplyBegin();
            m->para_mutex.unlock();
            if (during) during();
            for (unsigned off : watch)
                if (QevRamPara::get16(ram->QevPassImage(), off) != ram->QevAppliedWord(off)) changed.push_back(off);
            m->para_mutex.lock();
            ram->QevApplyEnd();
            ram->test_signal(flag);
            m->para_change_flag.settle(raises, 0);
            m->para_mutex.unlock();
        });
        pass.join();
        deliverQueued();
        return changed;
    }

    QevRamPara* ram = nullptr;
    SyncUpdate* sync = nullptr;
    MainWindow* mainWindow = nullptr;
};

}  // namespace

TEST_F(SyncTest, PersistsOnlyWhenTheImageDiffers) {
    const ino_t before = inode("/data/ram_device_info");
    sync->para_sync(SYNC_PARA_CHANGED);   // nothing changed
    EXPECT_EQ(inode("/data/ram_device_info"), before);
    EXPECT_EQ(syncCommands(), 0u);

    ram->setWord(0x880, 77);
    ram->test_signal(SYNC_PARA_CHANGED);   // from the GUI thread: runs at once
    const std::string f = readFile("/data/ram_device_info");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(le16(f, fileOff(0x880)), 77);
    EXPECT_EQ(uint8_t(f[0]), 0xAA);
    EXPECT_EQ(ram->savedWord(0x880), 77);
    EXPECT_EQ(syncCommands(), 1u);
    const ino_t written = inode("/data/ram_device_info");
    EXPECT_NE(written, before);

    sync->para_sync(SYNC_PARA_CHANGED);    // a second sync right after writes nothing
    EXPECT_EQ(inode("/data/ram_device_info"), written);
    EXPECT_EQ(syncCommands(), 1u);

    // The runtime region counts too: new input timing rewrites the file.
    ram->setWord(0x100, 1920);
    sync->para_sync(SYNC_PARA_CHANGED);
    EXPECT_NE(inode("/data/ram_device_info"), written);
    EXPECT_EQ(ram->savedWord(0x100), 1920);
    EXPECT_EQ(readFile("/data/ram_device_info"), f);
}

// A new language reaches the panel whatever page is on screen, one without
// a page object to refresh too: once persisted, the saved copy no longer
// tells it apart.
TEST_F(SyncTest, TheLanguageReachesThePanelWhateverPageIsOnScreen) {
    openMainWindow();
    const uint8_t pages[] = {PAGE_MAIN, PAGE_LCD_SHOW, PAGE_LINK_COM, 26, 200, PAGE_HOME, PAGE_EDID_SET, PAGE_INPUT_CUT};
    uint16_t language = 0;
    for (uint8_t page : pages) {
        SCOPED_TRACE(int(page));
        g_page_focus = page;
        language = language == 1 ? 2 : 1;
        ram->setWord(0x300, language);
        const ino_t before = inode("/data/ram_device_info");
        sync->para_sync(SYNC_PARA_CHANGED);
        EXPECT_EQ(g_language, language);
        EXPECT_EQ(ram->savedWord(0x300), language);
        EXPECT_NE(inode("/data/ram_device_info"), before);
    }
}

TEST_F(SyncTest, PcStoreRequestStoresTheModeBlock) {
    openMainWindow();
    ram->setWord(0x880, 33);   // something in the mode block
    unsigned char req[2] = {3, 0};
    ASSERT_EQ(ram->QevRamParaDeal(req, 2, 0x364), 0);
    sync->para_sync(SYNC_PARA_CHANGED);

    EXPECT_TRUE(ram->QevUserModeSaved(2));
    EXPECT_EQ(ram->word(0x362), 3);
    EXPECT_EQ(ram->word(0x364), 0);
    const std::string rec = readFile("/data/modes/custom_mode3");
    ASSERT_EQ(rec.size(), 4096u);
    EXPECT_EQ(uint8_t(rec[0]), 0xAA);
    EXPECT_EQ(uint8_t(rec[1]), 0xAA);
    EXPECT_EQ(le16(rec, 0x880 - 0x37E), 33);
    // Then persisted with the request and current-mode fields changed.
    const std::string f = readFile("/data/ram_device_info");
    EXPECT_EQ(le16(f, fileOff(0x362)), 3);
    EXPECT_EQ(le16(f, fileOff(0x364)), 0);
    EXPECT_EQ(le16(f, fileOff(0x880)), 33);

    // A request naming no slot is dropped.
    req[0] = 17;
    ram->QevRamParaDeal(req, 2, 0x364);
    sync->para_sync(SYNC_PARA_CHANGED);
    EXPECT_EQ(ram->word(0x364), 0);
    EXPECT_EQ(ram->word(0x362), 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ram->QevUserModeSaved(i), i == 2) << i;
}

TEST_F(SyncTest, Code2FollowsThePcsSlots) {
    // Files as a previous run left them.
    writeFile("/data/modes/custom_mode5", modeRecord(0xAA, 0xAA));
    writeFile("/data/modes/custom_mode2", modeRecord(0xAA, 0xAA));
    std::string osdRec = modeRecord(0xAA, 0xAA);
    osdRec[1230] = 1;
    writeFile("/data/modes/custom_mode11", osdRec);
    writeFile("/data/modes/MO0b.json", "{}");
    resetModel();
    ConfigEngine::pInstance();
    ram = QevRamPara::pInstance();
    openMainWindow();

    // The PC marks slot 4 and slot 10 empty, zeroes slot 1's markers, and
    // writes a mode of its own into slot 7.
    unsigned char empty[2] = {0xFF, 0xFF}, zero[2] = {0, 0};
    ram->QevModeUserRamParaDeal(empty, 2, 5 * 0x1000);
    ram->QevModeUserRamParaDeal(empty, 2, 11 * 0x1000);
    ram->QevModeUserRamParaDeal(zero, 2, 2 * 0x1000);
    unsigned char mode[6] = {0xAA, 0xAA, 0x11, 0x22, 0x33, 0x44};
    ram->QevModeUserRamParaDeal(mode, 6, 8 * 0x1000);
    ram->setWord(0x364, 0);

    SyncUpdate::pInstance()->para_sync(SYNC_USER_MODES);
    EXPECT_FALSE(exists("/data/modes/custom_mode5"));
    EXPECT_FALSE(exists("/data/modes/custom_mode11"));
    EXPECT_FALSE(exists("/data/modes/MO0b.json"));
    EXPECT_TRUE(exists("/data/modes/custom_mode2"));   // markers 0x00: left alone
    EXPECT_EQ(uint8_t(readFile("/data/modes/custom_mode2")[0]), 0xAA);
    const std::string rec = readFile("/data/modes/custom_mode8");
    ASSERT_EQ(rec.size(), 4096u);
    EXPECT_EQ(rec.substr(0, 6), bytes({0xAA, 0xAA, 0x11, 0x22, 0x33, 0x44}));   // as the PC wrote it
    EXPECT_EQ(ram->RAM_USER_MODE_SLOT[4][0], 0xFF);

    // Without code 2 the slots' files are not touched.
    ram->QevModeUserRamParaDeal(empty, 2, 8 * 0x1000);
    SyncUpdate::pInstance()->para_sync(SYNC_PARA_CHANGED);
    EXPECT_TRUE(exists("/data/modes/custom_mode8"));
}

TEST_F(SyncTest, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = readFile("/data/ram_device_info");
    // Nothing can be written beside the file: the replacement fails.
    ::chmod(host("/data").c_str(), 0555);
    ram->setWord(0x882, 99);
    {
        NoPermissionOverride asUser;
        sync->para_sync(SYNC_PARA_CHANGED);
    }
    EXPECT_EQ(readFile("/data/ram_device_info"), old);
    // The change is still unsaved: the next sync tries again, without any
    // further change, and once the folder is writable it reaches the file.
    EXPECT_EQ(ram->savedWord(0x882), le16(old, fileOff(0x882)));
    ::chmod(host("/data").c_str(), 0755);
    sync->para_sync(SYNC_PARA_CHANGED);
    EXPECT_EQ(le16(readFile("/data/ram_device_info"), fileOff(0x882)), 99);
    EXPECT_EQ(ram->savedWord(0x882), 99);

    // The next change is written in full; bytes outside the image part are
    // kept as the file had them.
    std::string withTail = old;
    withTail[4000] = 0x5A;
    writeFile("/data/ram_device_info", withTail);
    ram->setWord(0x884, 12);
    sync->para_sync(SYNC_PARA_CHANGED);
    const std::string f = readFile("/data/ram_device_info");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(le16(f, fileOff(0x884)), 12);
    EXPECT_EQ(uint8_t(f[4000]), 0x5A);

    // A user-mode file is replaced the same way.
    writeFile("/data/modes/custom_mode1", modeRecord(0xAA, 0xAA));
    ::chmod(host("/data/modes").c_str(), 0555);
    {
        NoPermissionOverride asUser;
        EXPECT_EQ(ram->mode_file_write(0, 1), 1);
    }
    ::chmod(host("/data/modes").c_str(), 0755);
    EXPECT_EQ(readFile("/data/modes/custom_mode1"), modeRecord(0xAA, 0xAA));
    // No temporary file is left behind.
    for (const char* folder : {"/data", "/data/modes"})
        for (const auto& e : std::filesystem::directory_iterator(host(folder)))
            EXPECT_FALSE(file_store::isTemporary(e.path().filename().string())) << e.path();
}

TEST_F(SyncTest, TwoWritersOfOneFileNeverMixTheirBytes) {
    // Two programs on one root, or a test and the program: each replaces the
    // file whole; a reader sees one content or the other, never a mix.
    const std::string a(4096, 'a'), b(8192, 'b');
    const std::string file = "/data/shared/file";
    writeFile(file, a);
    std::atomic<int> running{2};
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 200; ++i)
            file_store::replace(file, content);
        --running;
    };
    std::thread first(writer, a), second(writer, b);
    int mixed = 0;
    while (running > 0) {
        const std::string seen = readFile(file);
        if (seen != a && seen != b) ++mixed;
    }
    first.join();
    second.join();
    EXPECT_EQ(mixed, 0);
    const std::string last = readFile(file);
    EXPECT_TRUE(last == a || last == b);
    for (const auto& e : std::filesystem::directory_iterator(host("/data/shared")))
        EXPECT_EQ(e.path().filename(), "file");
}

TEST_F(SyncTest, PersistCopiesTheImageUnderTheWritersLocks) {
    // A receiver publishes timings and the PC stages bytes while the GUI
    // thread persists: what is saved is never half of a write.
    ram->setWord(0x882, ram->word(0x880));   // the PC's writes keep the two equal
    std::atomic<bool> stop{false};
    const unsigned info = ramSourceInfo(0);
    std::thread receiver([&] {
        for (uint16_t i = 1; !stop; ++i) {
            ram->source_info_mutex.lock();
            ram->setWord(info + RAM_TIMING_WIDTH, i);
            ram->setWord(info + RAM_TIMING_HEIGHT, i);
            ram->setWord(info + RAM_TIMING_HZ, i);
            ram->source_info_mutex.unlock();
        }
    });
    std::thread pc([&] {
        for (uint8_t i = 1; !stop; ++i) {
            unsigned char v[4] = {i, 0, i, 0};
            ram->QevRamParaDeal(v, 4, 0x880);
        }
    });
    for (int k = 0; k < 100; ++k) {
        sync->para_sync(SYNC_PARA_CHANGED);
        const uint16_t w = ram->savedWord(info + RAM_TIMING_WIDTH);
        EXPECT_EQ(ram->savedWord(info + RAM_TIMING_HEIGHT), w);
        EXPECT_EQ(ram->savedWord(info + RAM_TIMING_HZ), w);
        const std::string f = readFile("/data/ram_device_info");
        EXPECT_EQ(le16(f, fileOff(0x880)), le16(f, fileOff(0x882)));
    }
    stop = true;
    receiver.join();
    pc.join();
}

TEST_F(SyncTest, VanishedParameterFileIsNotRecreated) {
    std::filesystem::remove(host("/data/ram_device_info"));
    ram->setWord(0x880, 5);
    sync->para_sync(SYNC_PARA_CHANGED);
    EXPECT_FALSE(exists("/data/ram_device_info"));
    EXPECT_EQ(ram->savedWord(0x880), 5);
}

TEST_F(SyncTest, PersistFromAnotherThreadBeforeThePassLosesNoChange) {
    // A page changes the brightness under the apply rule.
    {
        ParaWriteLock lock;
        ram->setWord(0x880, 30);
    }
    ASSERT_EQ(flag(), 1);
    // A receiver publishes new timing before the scaler's pass and asks for a
    // sync from its own thread; the GUI thread persists the image.
    std::thread receiver([this] {
        ram->source_info_mutex.lock();
        ram->setWord(0x100, 1280);
        ram->source_info_mutex.unlock();
        ram->test_signal(SYNC_PARA_CHANGED);
    });
    receiver.join();
    deliverQueued();
    EXPECT_EQ(ram->savedWord(0x880), 30);   // persisted...
    EXPECT_EQ(le16(readFile("/data/ram_device_info"), fileOff(0x880)), 30);
    EXPECT_TRUE(ram->QevApplyChanged(0x880));   // ...but still a change for the scaler

    EXPECT_EQ(scalerPass({0x880, 0x882}), std::vector<unsigned>{0x880});
    EXPECT_FALSE(ram->QevApplyChanged(0x880));
    deliverQueued();
    EXPECT_EQ(scalerPass({0x880}), std::vector<unsigned>{});   // flag lowered: no pass
}

TEST_F(SyncTest, StagedPcBytesArrivingDuringAPassAreAppliedByTheCommit) {
    {
        ParaWriteLock lock;
        ram->setWord(0x882, 60);
    }
    // The PC stages bytes while the pass runs (no lock); its commit comes later.
    auto stage = [this] {
        std::thread pc([this] {
            unsigned char v[2] = {70, 0};
            ram->QevRamParaDeal(v, 2, 0x884);
        });
        pc.join();
    };
    EXPECT_EQ(scalerPass({0x882}, stage), std::vector<unsigned>{0x882});
    EXPECT_EQ(ram->savedWord(0x884), 70);   // the pass's notification persisted them
    EXPECT_FALSE(ram->QevApplyChanged(0x882));
    EXPECT_TRUE(ram->QevApplyChanged(0x884));
    {
        ParaWriteLock commit;   // the PC's register write commits
    }
    EXPECT_EQ(scalerPass({0x882, 0x884}), std::vector<unsigned>{0x884});
}

TEST_F(SyncTest, ScalerWritesDuringItsPassCountAsApplied) {
    {
        ParaWriteLock lock;
        ram->setWord(0x562, 2560);
    }
    // The panel set-up reports its offset into the image in the same pass;
    // the FPGA manager writes back the brightness the LEDs show meanwhile.
    auto during = [this] {
        ram->QevScalerWrite(0x566, 64);
        c331_manage* m = c331_manage::p_c331_manage;
        m->para_mutex.lock();
        ram->QevWriteApplied(0x880, 40);
        m->para_mutex.unlock();
    };
    EXPECT_EQ(scalerPass({0x562, 0x566, 0x880}, during), (std::vector<unsigned>{0x562, 0x566}));
    for (unsigned off : {0x562u, 0x566u, 0x880u}) EXPECT_FALSE(ram->QevApplyChanged(off)) << std::hex << off;
    EXPECT_EQ(ram->word(0x566), 64);
    EXPECT_EQ(ram->word(0x880), 40);
}
