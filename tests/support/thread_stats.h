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
