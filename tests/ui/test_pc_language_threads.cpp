// ctest-labels: threads
// A PC that sets the language again and again and polls the image from its
// transport thread while the panel's user changes the language on the
// factory page and the scaler's passes notify the panel: the threads meet
// in the image's language only under its locks, and once the notifications
// are in, the panel is in the language the device holds.
#include <QComboBox>
#include <QLabel>

#include <atomic>
#include <thread>
#include <vector>

#include "comm/message_deal.h"
#include "settings_pages_fixture.h"
#include "ui/settings/factory.h"

namespace {

using panel::KEY_OK;
using panel::KEY_RIGHT;

class PcLanguageThreadsTest : public SettingsPagesTest {};

// One request of the PC to the processor through its own dispatcher, as a
// transport thread serves it; the reply's status byte.
uint8_t ask(message_deal& d, std::vector<uint8_t> request) {
    std::vector<uint8_t> b(512, 0);
    std::copy(request.begin(), request.end(), b.begin());
    d.body_capacity = b.size();
    if (d.message_group_deal(b.data(), unsigned(request.size()), 5) < 1) return 0xFF;
    return b[10];
}

TEST_F(PcLanguageThreadsTest, APcSettingAndPollingBesideThePanelsOwnChanges) {
    constexpr int kRounds = 200;
    setLanguage(LANG_CHINESE);
    openPanel();
    SyncUpdate::listen(ram);
    openMenus();
    factory* page = open(g_factory, PAGE_FACTORY);

    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread pc([&] {
        message_deal d;
        for (int i = 0; i < kRounds; ++i) {
            const uint8_t language = uint8_t(i % 4);
            if (ask(d, {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0x60, 0x00, 0x03, 0, 0, 2, 0, 0, 0, language, 0}) != 0 ||
                ask(d, {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0xA0, 11, 0x02, 0, 0x02}) != 0 ||
                ask(d, {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0x61, 0x00, 0x03, 0, 0, 2, 0}) != 0)
                ++refused;
        }
        done = true;
    });
    // The user picks the next language on the factory page meanwhile, and
    // the scaler's passes notify the panel.
    while (!done) {
        panel::press({KEY_OK, KEY_RIGHT, KEY_OK});
        notifyingScalerPass();
    }
    pc.join();
    EXPECT_EQ(refused, 0);
    notifyingScalerPass();
    panel::settle();

    const uint8_t held = ram->QevLanguage();
    EXPECT_EQ(g_language, held);
    const char* const titles[] = {"工厂设置", "Factory setup", "Системные настройки", "Khôi phục cài đăt gốc"};
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("label_factory"))->text(), QString::fromUtf8(titles[held % 4]));
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("Box_lang_2"))->currentIndex(), held);
    EXPECT_EQ(panel::imageOf(g_mainwindow->findChild<QWidget*>(QStringLiteral("option"))),
              panel::localizedImage(QStringLiteral("option")));
}

}  // namespace
