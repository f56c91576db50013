// The kept date and time, setting the clock from the command block, and the
// on/off schedule with its flash record.
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstring>

#include "core/global.h"
#include "core/utils.h"
#include "fpga_manage.h"
#include "platform/qpath.h"

namespace {
constexpr unsigned kTimeReadTicks = 26;   // the clock is read at most this often

// Command 1: BCD bytes from the data start.
enum ClockByte { YEAR = 0, CENTURY = 1, MONTH = 2, DAY = 3, HOUR = 4, MINUTE = 5, SECOND = 6 };
// Command 2: entry count, then four BCD bytes per entry.
constexpr unsigned kScheduleCount = fpga_cmd::DATA;
constexpr unsigned kScheduleEntries = fpga_cmd::DATA + 1;
constexpr unsigned kEntryBytes = 4;

// Two decimal digits of one byte, as sent (digits above 9 are not refused).
unsigned bcd(uint8_t b) { return (b & 0x0F) + 10u * (b >> 4); }
}  // namespace

uint32_t fpga_manage::IT8563WE_Get(TimeRealType* t) {
    QDateTime now;
    {
        std::lock_guard lock(Utils::_system_mutex);
        now = pf::localDateTime();
    }
    const QDate d = now.date();
    const QTime tm = now.time();
    t->year = static_cast<uint16_t>(d.year());
    t->month = static_cast<uint8_t>(d.month());
    t->day = static_cast<uint8_t>(d.day());
    t->hour = static_cast<uint8_t>(tm.hour());
    t->minute = static_cast<uint8_t>(tm.minute());
    t->second = static_cast<uint8_t>(tm.second());
    return 0;
}

void fpga_manage::Record_Time_Deal() {
    if (!get_fpga_status()) return;
    if (G_timeTicks.load() - readtime_ticks < kTimeReadTicks) return;
    IT8563WE_Get(&kept_time);
    readtime_ticks = G_timeTicks.load();
}

void fpga_manage::Checktime(const uint8_t* block) {
    const uint8_t* v = block + fpga_cmd::DATA;
    const unsigned year = bcd(v[YEAR]) + 100 * bcd(v[CENTURY]);
    const QString date = QStringLiteral("%1-%2-%3").arg(year).arg(bcd(v[MONTH])).arg(bcd(v[DAY]));
    const QString time = QStringLiteral("%1:%2:%3").arg(bcd(v[HOUR])).arg(bcd(v[MINUTE])).arg(bcd(v[SECOND]));
    Utils::system_mutex(QStringLiteral("date \"") + date + QLatin1Char(' ') + time + QStringLiteral("\";hwclock -wu"));
}

void fpga_manage::OnOff_time() {
    std::memset(onoff_table, 0, sizeof onoff_table);
    const unsigned count = std::min<unsigned>(MCU_RAM_CMD[kScheduleCount], ONOFF_ENTRIES);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = MCU_RAM_CMD + kScheduleEntries + kEntryBytes * i;
        for (unsigned k = 0; k < kEntryBytes; ++k) onoff_table[i].bytes[k] = static_cast<uint8_t>(bcd(e[k]));
        onoff_table[i].flags[0] = onoff_table[i].flags[1] = 1;
    }
}

bool fpga_manage::read_schedule_record(int select, uint8_t (&out)[fpga_flash_rec::SCHEDULE_READ]) {
    std::lock_guard lock(flash_rec_mutex);
    if (select == FPGA_SEL_FLASH_A) return schedule_record_.read(*p_fpga_drv, out, sizeof out) != flash_record::Found::None;
    // Only flash A's record is ever written; another flash is read the same way.
    flash_record other(fpga_flash_rec::SCHEDULE_PLACE, select);
    return other.read(*p_fpga_drv, out, sizeof out) != flash_record::Found::None;
}

void fpga_manage::record_onoff_time(uint8_t select) {
    if (reg(fpga_reg::FPGA_STATE, 0) != fpga_reg::STATE_UP && select != FPGA_SEL_FLASH_A) return;
    uint8_t record[fpga_flash_rec::SCHEDULE_READ];
    if (read_schedule_record(select, record)) take_schedule_record(record);
}

void fpga_manage::take_schedule_record(const uint8_t (&record)[fpga_flash_rec::SCHEDULE_READ]) {
    {
        std::lock_guard lock(cmd_mutex);
        std::memcpy(MCU_RAM_CMD, record, sizeof record);
    }
    set_reg(fpga_reg::ONOFF_VALID, 1, 0);
}
