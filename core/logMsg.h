// The log file writer.
#pragma once

#include <chrono>
#include <map>
#include <string>

enum _LogType {
    LOG_CRITICAL = 0,
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_INFO = 3,
    LOG_DEBUG = 4,
};

void writeLogMsg(_LogType level, std::string message);
// Whether writeLogMsg also prints a line of this level on standard output
// (by g_debugSwitch).
bool logEchoes(_LogType level);

// Lines that peers can cause again and again (a reset, a refused frame): at
// most one line of each kind per interval. The first comes at once; those
// after it within the interval are counted, and the count goes with the next
// line of that kind ("... (12 more like it since the last line)"). Used by
// one thread.
class RepeatedLog {
public:
    static constexpr int INTERVAL_S = 60;

    // Writes `text`, or counts it when a line of `kind` was written less than
    // `interval` ago; `times` such events at once count as that many. True
    // when it was written.
    bool write(_LogType level, const std::string& kind, const std::string& text, unsigned long times = 1);

    // How long a kind stays quiet after its line (tests shorten it).
    std::chrono::milliseconds interval{INTERVAL_S * 1000};

private:
    struct Kind {
        std::chrono::steady_clock::time_point last;
        unsigned long held = 0;   // lines not written since `last`
    };
    std::map<std::string, Kind> kinds_;
};
