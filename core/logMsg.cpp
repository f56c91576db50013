/*
 * Appends stamped lines to the log file and echoes some levels on standard output. writeLogMsg
 * opens and closes the file on each call and removes it once it has reached its size limit, so the
 * next call starts a new one. RepeatedLog stands in front of it and turns bursts of one kind into
 * a count. Neither takes a lock.
 */
#include "logMsg.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include "global.h"
#include "platform/pf.h"

namespace {

const char kLogDir[] = "/data/varkojy/log";
const char kLogFile[] = "/data/varkojy/log/zadEnglneLog";
constexpr long long kLogMaxSize = 10485760;   // 10 MiB: the file starts again
constexpr size_t kLineMax = 511;

struct LevelTag {
    const char* tag;
    unsigned echoAbove;   // echoed when g_debugSwitch is above this; 255: never
};

// Indexed by _LogType, so the rows must keep the order of its values.
const LevelTag kLevels[] = {
    {" [VIREDUREDOVARA] [CRITICAL] ", 255},
    {" [VIREDUREDOVARA] [ERROR   ] ", 0},
    {" [VIREDUREDOVARA] [WARNING ] ", 2},
    {" [VIREDUREDOVARA] [INFO    ] ", 2},
    {" [VIREDUREDOVARA] [DEBUG   ] ", 3},
};

FILE* openLog() {
    FILE* f = pf::fopen(kLogFile, "a");
    if (!f) {
        // A fresh device has no log folder yet.
        std::error_code ec;
        std::filesystem::create_directories(pf::path(kLogDir), ec);
        f = pf::fopen(kLogFile, "a");
    }
    return f;
}

}  // namespace

// With g_debugSwitch at 3, errors, warnings and info are echoed, but debug is not, as 3 is not
// above 3.
bool logEchoes(_LogType level) {
    const unsigned idx = static_cast<unsigned>(level);
    return idx < sizeof kLevels / sizeof kLevels[0] && kLevels[idx].echoAbove != 255 &&
           g_debugSwitch > kLevels[idx].echoAbove;
}

void writeLogMsg(_LogType level, std::string message) {
    message += '\n';

    char stamp[512];
    const time_t now = static_cast<time_t>(pf::wallTime());
    struct tm local {};
    localtime_r(&now, &local);
    // When strftime returns 0 the buffer's content is undefined, so it is emptied.
    if (strftime(stamp, sizeof stamp, "[%Y-%m-%d %X]", &local) == 0) stamp[0] = '\0';
    std::string line = stamp;

    const unsigned idx = static_cast<unsigned>(level);
    if (idx < sizeof kLevels / sizeof kLevels[0]) {
        line += kLevels[idx].tag;
        if (logEchoes(level)) {
            // The console gets the whole message without stamp or tag; only the file's line is
            // cut.
            fputs(message.c_str(), stdout);
            fflush(stdout);
        }
    }

    line += "# VIROVIR # ";
    line += message;
    if (line.size() > kLineMax) {
        // Cut long lines, but keep the line feed so the next line starts afresh.
        line.resize(kLineMax - 1);
        line += '\n';
    }

    FILE* f = openLog();
    if (!f) return;
    fwrite(line.data(), 1, line.size(), f);
    fflush(f);
    struct stat st {};
    // Measured after the flush, so that the size includes the line just written.
    const bool full = fstat(fileno(f), &st) == 0 && st.st_size >= kLogMaxSize;
    fclose(f);
    if (full) std::remove(pf::path(kLogFile).c_str());
}

bool RepeatedLog::write(_LogType level, const std::string& kind, const std::string& text, unsigned long times) {
    if (times == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto found = kinds_.find(kind);
    if (found != kinds_.end() && now - found->second.last < interval) {
        found->second.held += times;
        return false;
    }
    Kind& k = kinds_[kind];
    std::string line = text;
    // If 3 events were held and one call now brings 2, held becomes 3 + 1 and the line reports 4
    // more.
    k.held += times - 1;   // those beside the one written
    if (k.held) line += " (" + std::to_string(k.held) + " more like it since the last line)";
    k.last = now;
    k.held = 0;
    writeLogMsg(level, line);
    return true;
}
