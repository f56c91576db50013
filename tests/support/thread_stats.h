// What this process's threads of one name (their role, as they name
// themselves) have cost so far, summed over every such thread, from
// /proc/self/task: how often they were switched out, and their CPU time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// The sum of `of(task folder)` over the threads of this name; -1 when no
// thread has that name.
inline long sumOverThreads(const std::string& name, const std::function<long(const std::filesystem::path&)>& of) {
    long total = -1;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        if (!std::getline(comm, n) || n != name) continue;
        total = (total < 0 ? 0 : total) + of(task.path());
    }
    return total;
}

// Voluntary and involuntary context switches.
inline long threadSwitches(const std::string& name) {
    return sumOverThreads(name, [](const std::filesystem::path& task) {
        std::ifstream status(task / "status");
        std::string line;
        long total = 0;
        while (std::getline(status, line)) {
            long v = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &v) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &v) == 1)
                total += v;
        }
        return total;
    });
}

// CPU time in clock ticks, user and system.
inline long threadTicks(const std::string& name) {
    return sumOverThreads(name, [](const std::filesystem::path& task) {
        std::ifstream stat(task / "stat");
        std::string line;
        std::getline(stat, line);
        // The fields after the name (which may hold spaces), from the state
        // on: utime and stime are the 12th and 13th of them.
        const size_t close = line.rfind(')');
        long utime = 0, stime = 0;
        if (close == std::string::npos ||
            std::sscanf(line.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                        &stime) != 2)
            return 0L;
        return utime + stime;
    });
}
