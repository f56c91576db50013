// The front-panel knob's character device. It is opened once at start with
// asynchronous notification; the byte a signal brings is only reported (the
// knob and buttons reach the program as key events). Missing on the host.
#pragma once

class lcd_touch {
public:
    static lcd_touch* pInstance();
    static lcd_touch* p_lcd_touch;

    void lcd_touch_init();
    static void fifth_testsignal(int signum);
    int initialize() { return 0; }
    static void* lcdmanageThread(void* arg);
    int lcd_touch_detect() { return -1; }
    int auto_timeout_back();

private:
    lcd_touch();
};

// Descriptor of /dev/ec11 (-1 when it could not be opened).
extern int ecll_fd;
