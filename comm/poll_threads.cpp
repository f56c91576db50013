/*
 * Runs each given body on its own thread and ends them all together. stop() raises the shared
 * signal before joining, so a body must watch stopping() or stopFd(), or the join never returns.
 */
#include "poll_threads.h"

#include <cstdio>
#include <system_error>

#include "core/logMsg.h"
#include "platform/pf.h"

bool PollThreads::start(std::function<void()> body, const char* failMessage, const std::string& name) {
    try {
        threads_.emplace_back([body = std::move(body), name] {
            if (!name.empty()) pf::nameThread(name.c_str());
            body();
        });
    } catch (const std::system_error&) {
        std::printf("%s\n", failMessage);
        writeLogMsg(LOG_ERROR, failMessage);
        return false;
    }
    return true;
}

void PollThreads::stop() {
    stop_.raise();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}
