// The single-parameter command (group 0xB0): items of (id, u16 value) that
// change the parameter image and commit it at once.
#include <cstring>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"

namespace {

// Request: byte 10 = 0x31, byte 11 not read, items of 3 bytes from 12.
constexpr unsigned PARA_TAG = frame_body::DATA;
constexpr uint8_t PARA_TAG_VALUE = 0x31;
constexpr unsigned PARA_ITEMS = 12;
constexpr unsigned PARA_ITEM_SIZE = 3;
constexpr unsigned PARA_MIN_LENGTH = 14;
constexpr int PARA_REPLY_N = 2;   // 0, 0x31

enum class Effect {
    Word,        // the word at `offset` := value
    WinSource,   // the source word of window `offset` := value
    UserMode,    // invoke user mode value (0-7) or value - 8 (16-23)
    ScreenOff,   // RAM_SCREEN_OFF := value XOR 1
    Audio,       // audio of the window named by RAM_AUDIO_WIN
};
struct ParaItem {
    uint8_t id;
    uint16_t max;       // accepted values 0..max
    Effect effect;
    unsigned offset;
};
const ParaItem kParaItems[] = {
    {6, 100, Effect::Word, RAM_BRIGHTNESS},
    {10, 3, Effect::Word, RAM_COLOR_TEMP_PRESET},
    {11, 100, Effect::Word, RAM_COLOR_TEMP_R},
    {12, 100, Effect::Word, RAM_COLOR_TEMP_G},
    {13, 100, Effect::Word, RAM_COLOR_TEMP_B},
    {21, 5, Effect::WinSource, 0},
    {29, 5, Effect::WinSource, 1},
    {37, 5, Effect::WinSource, 2},
    {45, 5, Effect::WinSource, 3},
    {50, 5, Effect::WinSource, 4},
    {51, 5, Effect::WinSource, 5},
    {54, 23, Effect::UserMode, 0},
    {60, 1, Effect::ScreenOff, 0},
    {93, 0xFFFF, Effect::Audio, 0},
};
// Item 54: slots 0-7 as values 0-7 and again as 16-23.
constexpr uint16_t USER_MODE_LOW_LAST = 7;
constexpr uint16_t USER_MODE_HIGH_FIRST = 16;
constexpr uint16_t USER_MODE_HIGH_SHIFT = 8;
constexpr uint8_t AUDIO_VOLUME_ON = 100;

// Applies one item; false when the item is skipped.
bool applyItem(QevRamPara* ram, const ParaItem& item, uint16_t value) {
    if (value > item.max) return false;
    switch (item.effect) {
    case Effect::Word:
        ram->setWord(item.offset, value);
        return true;
    case Effect::WinSource:
        ram->setWord(ramWin(item.offset) + RAM_WIN_SOURCE, value);
        return true;
    case Effect::UserMode: {
        unsigned slot;
        if (value <= USER_MODE_LOW_LAST) slot = value;
        else if (value >= USER_MODE_HIGH_FIRST) slot = value - USER_MODE_HIGH_SHIFT;
        else return false;
        if (ram->QevUserModeSaved(int(slot))) {
            std::memcpy(ram->ram_para + RAM_MODE_AREA, ram->RAM_USER_MODE_SLOT[slot] + RAM_USER_MODE_DATA,
                        RAM_MODE_AREA_SIZE);
            ram->setWord(RAM_CUR_MODE, static_cast<uint16_t>(slot + 1));
            ram->QevDropStoreRequest();
        }
        return true;
    }
    case Effect::ScreenOff:
        ram->setWord(RAM_SCREEN_OFF, value ^ 1u);
        return true;
    case Effect::Audio: {
        // A window number past the table names no window: the item is skipped.
        const uint16_t win = ram->word(RAM_AUDIO_WIN);
        if (win >= RAM_WIN_COUNT) return false;
        ram->ram_para[ramWin(win) + RAM_WIN_AUDIO_VOLUME] = value ? AUDIO_VOLUME_ON : 0;
        ram->ram_para[ramWin(win) + RAM_WIN_AUDIO_FLAGS] = value ? RAM_WIN_AUDIO_ON : 0;
        return true;
    }
    }
    return false;
}

const ParaItem* findItem(uint8_t id) {
    for (const ParaItem& i : kParaItems)
        if (i.id == id) return &i;
    return nullptr;
}

}  // namespace

int message_deal::vedio_write_single_para(unsigned char* body, unsigned int length) {
    if (length < PARA_MIN_LENGTH || body[PARA_TAG] != PARA_TAG_VALUE)
        return frame_body::answer(body, frame_body::STATUS_REFUSED);
    QevRamPara* ram = QevRamPara::pInstance();
    bool accepted = false;
    {
        ParaWriteLock lock;
        // Only whole items: one whose value bytes reach the check byte is not taken.
        for (unsigned at = PARA_ITEMS; at + PARA_ITEM_SIZE <= length; at += PARA_ITEM_SIZE) {
            const ParaItem* item = findItem(body[at]);
            if (item && applyItem(ram, *item, frame_body::u16(body + at + 1))) accepted = true;
        }
        if (!accepted) lock.cancel();
    }
    body[frame_body::DATA] = frame_body::STATUS_DONE;
    body[frame_body::DATA + 1] = PARA_TAG_VALUE;
    return PARA_REPLY_N;
}
