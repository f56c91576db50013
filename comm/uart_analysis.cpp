/*
 * Copies records into a mutex-guarded vector and counts them under the same lock; each pInstance
 * makes its own collector on the first call and returns that one afterwards.
 */
#include "uart_analysis.h"

int uart_analysis::uart_send_data(const Varko_UartData_Type& rec) {
    mutex_.lock();
    records_.push_back(rec);
    mutex_.unlock();
    return 255;
}

size_t uart_analysis::count() {
    mutex_.lock();
    const size_t n = records_.size();
    mutex_.unlock();
    return n;
}

Jy_uart_analysis* Jy_uart_analysis::pInstance() {
    static Jy_uart_analysis* p = new Jy_uart_analysis();
    return p;
}

Jy_uart_analysis_4G* Jy_uart_analysis_4G::pInstance() {
    static Jy_uart_analysis_4G* p = new Jy_uart_analysis_4G();
    return p;
}
