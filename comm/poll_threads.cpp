#include "poll_threads.h"

#include <cstdio>
#include <system_error>

#include "core/logMsg.h"

bool PollThreads::start(std::function<void()> body, const char* failMessage) {
    try {
        threads_.emplace_back(std::move(body));
    } catch (const std::system_error&) {
        std::printf("%s\n", failMessage);
        writeLogMsg(LOG_ERROR, failMessage);
        return false;
    }
    return true;
}

void PollThreads::stop() {
    stop_ = true;
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}
