// How often this process's threads of one name (their role, as they name
// themselves) were switched out: voluntary and involuntary context switches
// summed over every such thread, from /proc/self/task. -1 when no thread has
// that name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

inline long threadSwitches(const std::string& name) {
    long total = -1;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        if (!std::getline(comm, n) || n != name) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        if (total < 0) total = 0;
        while (std::getline(status, line)) {
            long v = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &v) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &v) == 1)
                total += v;
        }
    }
    return total;
}

// CPU time, in clock ticks (user and system), that this process's threads of
// one name have used: from /proc/self/task/<tid>/stat. -1 when no thread has
// that name.
inline long threadTicks(const std::string& name) {
    long total = -1;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        if (!std::getline(comm, n) || n != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The fields after the name (which may hold spaces) from the state
        // on: utime and stime are the 12th and 13th of them.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        long utime = 0, stime = 0;
        if (std::sscanf(line.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                        &stime) != 2)
            continue;
        if (total < 0) total = 0;
        total += utime + stime;
    }
    return total;
}
