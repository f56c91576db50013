// Serial-data collectors that nothing in the program uses: each keeps the
// records handed to it.
#pragma once

#include "platform/lock_rank.h"

#include <string>
#include <vector>

struct Varko_UartData_Type {
    unsigned char data[65566];
};

class uart_analysis {
public:
    uart_analysis() = default;
    // Keeps a copy of the record; returns 255.
    int uart_send_data(const Varko_UartData_Type& rec);
    size_t count();

private:
    std::vector<Varko_UartData_Type> records_;
    std::string text_;
    lock_rank::Mutex mutex_{"a serial collector's records", lock_rank::Rank::Leaf};
};

class Jy_uart_analysis : public uart_analysis {
public:
    static Jy_uart_analysis* pInstance();
};

class Jy_uart_analysis_4G : public uart_analysis {
public:
    static Jy_uart_analysis_4G* pInstance();
};

// Serial-port settings holders without settings.
class Uart_Config {};
class Uart_Config_4G {
public:
    void writeIniFile(std::string, std::string, std::string) {}
};
