// ctest-labels: threads
// Storing a user mode: the PC's store request (0x364 = n, then the commit of
// register 11) is answered once the mode is stored, the panel's thread
// storing it after the scaler's pass while the commit waits on a thread of
// its own, as the slow-request thread serves it. A request a cut left in the
// parameter file, by this version or by one that answered before storing,
// is carried out at the next start and never holds its slot. The panel's
// own store and recall beside a PC's store of the same slot, stores served
// by notifications from another thread that wait one of each code, and a
// store whose file cannot be written.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/syncupdate.h"
#include "core/utils.h"
#include "panel_fixture.h"
#include "support/cut_points.h"
#include "support/file_faults.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kModeWord = RAM_BRIGHTNESS;   // a word of the mode block
constexpr uint8_t kDone = 0, kRefused = 1;

// Offset in the parameter file of an image offset.
constexpr unsigned fileOff(unsigned imageOffset) { return imageOffset - RAM_PERSIST_START + RAM_FILE_DATA; }

class ModeStoreTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        listen();
    }

    // The panel as a start leaves it (without a page over the main window,
    // so that no tip's loop runs), listening to the parameter model as the
    // program does: another thread's notifications wait one of each code.
    void listen() {
        SyncUpdate::listen(ram);
        openPanel();
        g_page_focus = PAGE_HOME;
    }
    // The next start, from what the device root holds (no change waits for
    // the scaler).
    void restart() {
        closePages();
        resetModel();
        setFlag(0);
        ConfigEngine::pInstance();
        ram = QevRamPara::pInstance();
        listen();
    }

    // One request of the PC to the processor; its answer's status.
    static int ask(uint8_t group, const Bytes& data) {
        Bytes b = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, group};
        b.insert(b.end(), data.begin(), data.end());
        const unsigned length = unsigned(b.size());
        b.resize(kCapacity);
        message_deal deal;
        deal.body_capacity = kCapacity;
        return deal.message_group_deal(b.data(), length, 5) > 0 ? b[frame_body::DATA] : -1;
    }
    static void pcWrites(unsigned address, uint16_t value) {
        ASSERT_EQ(ask(0x60, {uint8_t(address), uint8_t(address >> 8), 0, 0, 2, 0, 0, 0, uint8_t(value), uint8_t(value >> 8)}),
                  kDone);
    }
    // The PC asks to store the mode block, holding `word`, as user mode n.
    static void pcRequests(uint16_t n, uint16_t word) {
        pcWrites(kModeWord, word);
        pcWrites(RAM_MODE_SAVE_REQ, n);
    }
    // The PC's commit on a thread of its own; `atAnswer` runs there as soon
    // as it is answered. Its answer's status.
    static std::future<int> commit(std::function<void()> atAnswer = nullptr) {
        return std::async(std::launch::async, [atAnswer] {
            const int status = ask(0xA0, {11, 0x02, 0, 0x02});
            if (atAnswer) atAnswer();
            return status;
        });
    }

    // The panel's thread until the commit is answered: the scaler's passes
    // (once `passFrom` holds) and the queued events. The answer's status.
    int serveUntilAnswered(std::future<int>& answer, const std::function<bool()>& passFrom = [] { return true; }) {
        const bool answered = waitUntil([&] {
            if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
            if (passFrom()) notifyingScalerPass();
            return false;
        });
        EXPECT_TRUE(answered);
        return answered ? answer.get() : -1;
    }

    // The panel stores the mode block, holding `word`, as user mode n (its
    // save grid), or calls user mode n (its call grid); the scaler's pass
    // follows when `pass`.
    void panelStores(uint16_t n, uint16_t word, bool pass = true) {
        {
            ParaWriteLock lock;
            ram->setWord(kModeWord, word);
        }
        g_mainwindow->on_toolButton4_clicked();
        g_mainwindow->modeButton(n - 1)->click();
        if (pass) notifyingScalerPass();
    }
    void panelCalls(uint16_t n) {
        g_mainwindow->on_toolButton3_clicked();
        g_mainwindow->modeButton(n - 1)->click();
    }

    // The mode block's word in user mode n's file; -1 without the file.
    int modeFileWord(uint16_t n) const {
        const std::string f = readFile("/data/modes/custom_mode" + std::to_string(n));
        if (f.size() != RAM_USER_MODE_RECORD_SIZE || uint8_t(f[0]) != RAM_USER_MODE_SAVED) return -1;
        return le16(f, ramModeRecord(kModeWord));
    }
    int slotWord(uint16_t n) const {
        if (!ram->QevUserModeSaved(n - 1)) return -1;
        return QevRamPara::get16(ram->RAM_USER_MODE_SLOT[n - 1], ramModeRecord(kModeWord));
    }
    int fileRequest() const {
        const std::string f = readFile("/data/ram_device_info");
        return f.size() > fileOff(RAM_MODE_SAVE_REQ) + 1 ? le16(f, fileOff(RAM_MODE_SAVE_REQ)) : -1;
    }

    // Slot n stores again: a PC's new request, then the panel's own store.
    void expectTheSlotStoresAgain(uint16_t n) {
        pcRequests(n, 0x0201);
        std::future<int> answer = commit();
        EXPECT_EQ(serveUntilAnswered(answer), kDone);
        EXPECT_EQ(modeFileWord(n), 0x0201) << "a new request of the PC";
        panelStores(n, 0x0202);
        EXPECT_EQ(modeFileWord(n), 0x0202) << "the panel's store";
        EXPECT_EQ(slotWord(n), 0x0202);
        EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    }

    static constexpr size_t kCapacity = 4096;
};

}  // namespace

// The PC stores user mode 3 and the device is cut right after the answer
// (the files as they stand at that moment, taken under the lock of their
// writers). The scaler's pass comes only once the commit has written the
// parameter file, as it may on a loaded device.
TEST_F(ModeStoreTest, APcsStoreCutRightAfterItsAnswerIsStoredAndTheSlotStoresAgain) {
    const std::string cut = root_ + "/cut";
    pcRequests(3, 0x0131);
    std::future<int> answer = commit([&] {
        std::lock_guard lock(Utils::_file_deal_mutex);
        fs::copy(host("/data"), cut, fs::copy_options::recursive);
    });
    EXPECT_EQ(serveUntilAnswered(answer, [&] { return fileRequest() == 3; }), kDone);
    EXPECT_EQ(modeFileWord(3), 0x0131);

    fs::remove_all(host("/data"));
    fs::copy(cut, host("/data"), fs::copy_options::recursive);
    EXPECT_EQ(readFile("/data/modes/custom_mode3").size(), RAM_USER_MODE_RECORD_SIZE) << "stored when answered";
    restart();
    EXPECT_EQ(slotWord(3), 0x0131);
    EXPECT_EQ(modeFileWord(3), 0x0131);
    EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    EXPECT_EQ(fileRequest(), 0);
    expectTheSlotStoresAgain(3);
}

// A parameter file that holds a store request, as a cut left it (between
// the commit's write and the store, or after an earlier version answered
// it): the next start stores the mode block the file holds, clears the
// request in the file, and the slot stores again.
TEST_F(ModeStoreTest, ARequestTheFileHoldsIsCarriedOutAtTheNextStart) {
    struct Case {
        const char* what;
        bool olderMode;   // the slot held a mode stored earlier
        uint8_t highByte;
    };
    const Case cases[] = {{"no mode stored before", false, 0}, {"an older mode in the slot", true, 0},
                          {"a high byte the start clears", false, 0x03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closePages();
        std::string file(ConfigEngine::default_para_ramlist.begin(), ConfigEngine::default_para_ramlist.end());
        file[fileOff(RAM_MODE_SAVE_REQ)] = 3;
        file[fileOff(RAM_MODE_SAVE_REQ) + 1] = char(c.highByte);
        file[fileOff(kModeWord)] = 0x41;
        writeFile("/data/ram_device_info", file);
        fs::remove_all(host("/data/modes"));
        if (c.olderMode) {
            std::string older = modeRecord(RAM_USER_MODE_SAVED, RAM_USER_MODE_SAVED);
            older[ramModeRecord(kModeWord)] = 0x11;
            writeFile("/data/modes/custom_mode3", older);
        }
        restart();
        EXPECT_EQ(slotWord(3), 0x41);
        EXPECT_EQ(modeFileWord(3), 0x41);
        EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
        EXPECT_EQ(ram->savedWord(RAM_MODE_SAVE_REQ), 0);
        EXPECT_EQ(fileRequest(), 0);
        EXPECT_EQ(ram->word(RAM_CUR_MODE), 0) << "no mode in force after a start";
        for (int i = 0; i < 16; ++i) EXPECT_EQ(ram->QevUserModeSaved(i), int(i == 2)) << i;
        expectTheSlotStoresAgain(3);
    }
}

// A cut at any point of the start's carrying out of a request the file holds
// leaves it to the following start: the mode stored, the request cleared.
TEST_F(ModeStoreTest, ACutWhileTheStartCarriesOutARequestLeavesItToTheNextStart) {
    const auto lay = [this] {
        closePages();
        std::string file(ConfigEngine::default_para_ramlist.begin(), ConfigEngine::default_para_ramlist.end());
        file[fileOff(RAM_MODE_SAVE_REQ)] = 7;
        file[fileOff(kModeWord)] = 0x47;
        writeFile("/data/ram_device_info", file);
        fs::remove_all(host("/data/modes"));
    };
    const auto start = [] {
        resetModel();
        ConfigEngine::pInstance();
        QevRamPara::pInstance();
    };
    lay();
    const cuts::Cut whole = cuts::cutAt(cuts::kNoCut, start);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.renames(), 2u) << "the mode's file, then the parameter file";
    for (size_t at = 0; at <= whole.done.size(); ++at) {
        SCOPED_TRACE("cut before file operation " + std::to_string(at));
        lay();
        if (at < whole.done.size()) {
            ASSERT_TRUE(cuts::cutAt(at, start).killed);
        }
        restart();
        EXPECT_EQ(slotWord(7), 0x47);
        EXPECT_EQ(modeFileWord(7), 0x47);
        EXPECT_EQ(fileRequest(), 0);
    }
}

// What else writes the request word between a PC's request and the sync
// that serves it: the PC's commit is told "stored" only when its mode was
// stored. (The panel's store and recall, and the sync their change brings,
// are made before the commit: the panel's thread reads and writes the image
// without the writers' lock beside a PC's commit, as it always has.)
TEST_F(ModeStoreTest, ThePanelBesideAPcsStoreOfTheSameSlot) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        uint8_t answer;
        int slot3, slot4;   // the files' words afterwards
    };
    const Case cases[] = {
        {"the panel stores the same slot", [this] { panelStores(3, 0x0151, false); }, kDone, 0x0151, -1},
        {"the panel stores another slot", [this] { panelStores(4, 0x0152, false); }, kRefused, -1, 0x0152},
        {"the panel calls user mode 5", [this] { panelCalls(5); }, kRefused, -1, -1},
        {"the PC calls user mode 5 in the same commit", [] { pcWrites(RAM_CUR_MODE, 5); }, kRefused, -1, -1},
        {"nothing", [] {}, kDone, 0x0150, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closePages();
        fs::remove_all(host("/data/modes"));
        std::string mode5 = modeRecord(RAM_USER_MODE_SAVED, RAM_USER_MODE_SAVED);
        mode5[ramModeRecord(kModeWord)] = 0x55;
        writeFile("/data/modes/custom_mode5", mode5);
        restart();
        pcRequests(3, 0x0150);
        c.meanwhile();
        notifyingScalerPass();
        std::future<int> answer = commit();
        EXPECT_EQ(serveUntilAnswered(answer), c.answer);
        EXPECT_EQ(modeFileWord(3), c.slot3);
        EXPECT_EQ(modeFileWord(4), c.slot4);
        EXPECT_EQ(modeFileWord(5), 0x55);
        EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    }
}

// The scaler's passes notify the panel from their own thread, where a
// notification of a code that waits already posts nothing more (a flood of
// them beside): a PC storing one slot after another is answered every time
// once its mode is stored, whichever notification's sync served it.
TEST_F(ModeStoreTest, StoresServedByCoalescedNotificationsAreAllAnswered) {
    constexpr int kRounds = 48;
    std::atomic<bool> done{false};
    std::thread scaler([this, &done] {
        while (!done) {
            notifyingScalerPass();
            for (int i = 0; i < 20; ++i) ram->test_signal(i % 5 ? SYNC_PARA_CHANGED : SYNC_USER_MODES);
            std::this_thread::yield();
        }
    });
    std::vector<std::string> wrong;   // PC thread only, read after the join
    std::thread pc([&] {
        for (int i = 0; i < kRounds; ++i) {
            const uint16_t n = uint16_t(1 + i % RAM_USER_MODE_COUNT), word = uint16_t(0x0400 + i);
            pcRequests(n, word);
            const int status = ask(0xA0, {11, 0x02, 0, 0x02});
            // What the slot's file holds at the answer, under the lock of its writers.
            int stored;
            {
                std::lock_guard lock(Utils::_file_deal_mutex);
                stored = modeFileWord(n);
            }
            if (status != kDone || stored != word)
                wrong.push_back("round " + std::to_string(i) + ": answered " + std::to_string(status) +
                                ", the file holds " + std::to_string(stored));
        }
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, std::chrono::minutes(3)));
    pc.join();
    scaler.join();
    panel::settle();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first: " << wrong.front();
    for (uint16_t n = 1; n <= RAM_USER_MODE_COUNT; ++n) {
        const int last = 0x0400 + kRounds - int(RAM_USER_MODE_COUNT) + n - 1;   // the slot's last round
        EXPECT_EQ(modeFileWord(n), last) << n;
        EXPECT_EQ(slotWord(n), last) << n;
    }
    EXPECT_EQ(ram->word(RAM_MODE_SAVE_REQ), 0);
    EXPECT_EQ(fileRequest(), 0);
}

// A store whose file cannot be written is answered as failed and leaves the
// slot as its file is; the PC's next request stores it. A request no sync
// looks at is not taken as stored.
TEST_F(ModeStoreTest, AStoreThatFailsIsAnsweredAsFailed) {
    pcRequests(3, 0x0161);
    std::future<int> answer = commit();
    fs::create_directories(host("/data/modes"));
    ::chmod(host("/data/modes").c_str(), 0555);
    {
        NoPermissionOverride asUser;   // the panel's thread, which writes the mode's file
        EXPECT_EQ(serveUntilAnswered(answer), kRefused);
    }
    ::chmod(host("/data/modes").c_str(), 0755);
    EXPECT_EQ(modeFileWord(3), -1);
    EXPECT_EQ(slotWord(3), -1) << "the slot as its file is";
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 0);
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("user mode 3 was not stored, answered as failed"),
              std::string::npos);

    pcRequests(3, 0x0162);
    answer = commit();
    EXPECT_EQ(serveUntilAnswered(answer), kDone);
    EXPECT_EQ(modeFileWord(3), 0x0162);
    EXPECT_EQ(ram->word(RAM_CUR_MODE), 3);

    // A request no sync looks at is not taken as stored.
    pcRequests(4, 0x0163);
    const QevRamPara::StoreRequest ticket = ram->QevStoreTicket();
    EXPECT_EQ(ticket.mode, 4);
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                     return ram->QevWaitStored(ticket, std::chrono::milliseconds(20));
                 }).get());
}

// A commit on the panel's own thread (the program makes none; a test or a
// fuzz run may) does not wait for that thread: it stores where the panel
// listens, and else answers at once that nothing was stored.
TEST_F(ModeStoreTest, ACommitOnThePanelsOwnThreadDoesNotWaitForIt) {
    pcRequests(3, 0x0171);
    EXPECT_EQ(ask(0xA0, {11, 0x02, 0, 0x02}), kDone);
    EXPECT_EQ(modeFileWord(3), 0x0171);

    QObject::disconnect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), nullptr);
    pcRequests(3, 0x0172);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(0xA0, {11, 0x02, 0, 0x02}), kRefused);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "no wait for the store's bound";
    EXPECT_EQ(modeFileWord(3), 0x0171);
}

// A commit that commits a store request waits for the panel's thread, so it
// goes to the panel's lane: the file lane, where every other tool's commit
// goes, is not held while the panel's thread is busy. Once the request is
// committed, the next commit is a plain one again.
TEST_F(ModeStoreTest, ACommitThatWaitsForAStoreTakesThePanelsLane) {
    const auto commitLane = [] {
        Bytes b = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0xA0, 11, 0x02, 0, 0x02};
        return message_deal::slow_lane(b.data(), unsigned(b.size()));
    };
    EXPECT_EQ(commitLane(), slow_requests::Lane::Files);
    pcRequests(5, 0x0181);
    EXPECT_EQ(commitLane(), slow_requests::Lane::Panel);
    std::future<int> answer = commit();
    EXPECT_EQ(serveUntilAnswered(answer), kDone);
    EXPECT_EQ(modeFileWord(5), 0x0181);
    EXPECT_EQ(commitLane(), slow_requests::Lane::Files);
}
