/*
 * Opens the knob device and prints the bytes it signals. pInstance creates the single object,
 * whose constructor opens /dev/ec11 and, if that worked, installs the SIGIO handler; the handler
 * then reads through the global ecll_fd. Separately, auto_timeout_back keeps the idle count in
 * g_untouched_time.
 */
#include "lcd_touch.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "core/global.h"
#include "platform/pf.h"

lcd_touch* lcd_touch::p_lcd_touch = nullptr;
int ecll_fd = -1;

namespace {
constexpr unsigned kUntouchedLimit = 100000;
}

lcd_touch* lcd_touch::pInstance() {
    if (!p_lcd_touch) p_lcd_touch = new lcd_touch();
    return p_lcd_touch;
}

lcd_touch::lcd_touch() { lcd_touch_init(); }

void lcd_touch::lcd_touch_init() {
    ecll_fd = pf::open("/dev/ec11", O_RDWR);
    if (ecll_fd < 0) return;
    // The handler goes in before O_ASYNC is set, because an unhandled SIGIO ends the process on
    // Linux.
    std::signal(SIGIO, fifth_testsignal);
#ifndef VP_HOST
    ::fcntl(ecll_fd, F_SETOWN, ::getpid());
    ::fcntl(ecll_fd, F_SETFL, ::fcntl(ecll_fd, F_GETFL) | O_ASYNC);
#endif
}

// Runs in whatever thread the signal interrupts: only read(2) and write(2),
// the line formatted by hand as "signumkey_val: %#x\n\n" would.
void lcd_touch::fifth_testsignal(int) {
    unsigned char value = 0;
    if (pf::read(ecll_fd, &value, 1) != 1) return;
    static const char kHex[] = "0123456789abcdef";
    static const char kHead[] = "signumkey_val: ";
    // 15 characters of head, at most 4 of number and 2 line feeds make 21, within the 24 bytes.
    char line[sizeof kHead + 8];
    size_t n = 0;
    for (size_t i = 0; i + 1 < sizeof kHead; ++i) line[n++] = kHead[i];
    if (value == 0) {
        line[n++] = '0';
    } else {
        line[n++] = '0';
        line[n++] = 'x';
        if (value >> 4) line[n++] = kHex[value >> 4];
        line[n++] = kHex[value & 0xF];
    }
    line[n++] = '\n';
    line[n++] = '\n';
    (void)!::write(STDOUT_FILENO, line, n);
}

void* lcd_touch::lcdmanageThread(void* arg) {
    if (!arg) return nullptr;
    for (;;) pf::usleep(1000);
    return nullptr;
}

int lcd_touch::auto_timeout_back() {
    const int r = lcd_touch_detect();
    // Counts calls, not time; the last step is taken at 100000, so counting stops at 100001.
    if (r == 0)
        g_untouched_time = 0;
    else if (g_untouched_time <= kUntouchedLimit)
        ++g_untouched_time;
    return r;
}
