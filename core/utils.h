// Functions every subsystem shares: checksums, the shell runner, sleeps,
// tick arithmetic, MTD flash erase and write, character-set conversion and
// the program-wide mutexes.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <string>

#include "platform/lock_rank.h"

class Utils {
public:
    // ---- checksums ----
    static unsigned char BCC(const unsigned char* buf, unsigned int len);
    static unsigned int calcCRC32(const unsigned char* buf, unsigned int len);
    static unsigned short zedoCalcCRC16(const unsigned char* buf, unsigned int len);
    static unsigned short calcCRC16(const unsigned char* buf, unsigned int len);
    static unsigned short zad1CRC16Code(const unsigned char* buf, unsigned int len);

    // ---- shell and sleeps ----
    static int system_mutex(QString command, int* status = nullptr);
    static int usleep_mutex(unsigned int us);
    static int msleep_mutex(unsigned int ms);

    // ---- time ----
    static unsigned int getTimeSpace(unsigned int start);
    // ---- network settings (with the configuration store) ----
    static int getIPAddress();
    static int initIPAddress();

    // ---- MTD flash ----
    // Erase: 0 done; 8 an unlock or erase failed (fd has been closed);
    // 1 the geometry could not be read (nothing erased, fd left open).
    // Write: 0 done; 1 the geometry could not be read or a write fell short.
    static int non_region_erase(int fd, int start, int length, int unlock);
    static int non_region_write(int fd, unsigned char* buf, int length, int offset);

    // ---- strings and files ----
    static int stringToInt(std::string s);
    static std::string intToString(int v);
    static bool isFileExists(std::string path, bool regular = false);
    static bool isDirExists(std::string path);
    static int change_file_formt(std::string path);
    static int ChangeCode(const char* from, const char* to, std::string& text);
    static int GB2312ToUTF8(std::string& text);
    static int GB2312ToUnicode(std::string& text);
    static int UTF8ToUnicode(std::string& text);
    static int UnicodeToUTF8(std::string& text);
    static int UTF8ToGB2312(std::string& text);
    static int UnicodeToGB2312(std::string& text);

    // ---- program-wide mutexes ----
    // Their ranks and what each is never held across: platform/lock_rank.h.
    // Held across every shell command (system_mutex) and by the flags of
    // the video inputs and the FPGA manager's hand-offs.
    static lock_rank::Mutex _system_mutex;
    static lock_rank::Mutex _usleep_mutex;
    static lock_rank::Mutex _led_para_init_mutex;
    static lock_rank::Mutex _bri_set_mutex;
    static lock_rank::Mutex _spi_mutex;
    static lock_rank::Mutex _fpga_multicast_mutex;
    static lock_rank::Mutex _c331_bnk_mutex;
    // The files the device keeps, across their stores: never taken on a
    // transport's thread.
    static lock_rank::Mutex _file_deal_mutex;
    static lock_rank::Mutex _source_init_mutex;
    static lock_rank::Mutex _check_nosig_mutex;
    static lock_rank::Mutex _source_hdminfo_mutex;
    static lock_rank::Mutex _test_signal_mutex;
};
