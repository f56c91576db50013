// CPU time and wake-ups of the whole program while idle on the simulated
// board, beside a bare usleep(1000) loop measured over the same window in
// this process. Starts the program (qevK58N beside this benchmark's folder,
// or the path given) on a fresh device root with Qt's offscreen platform,
// waits until it is fully up (FPGA 0 up and its receiving cards counted; or
// 20 s when that is not seen), then reads /proc over the window: each
// thread's CPU share of one core and its wake-ups a second (voluntary and
// involuntary context switches), the whole program's, and the ratio of the
// program's CPU to the loop's. The program binds its ports with the
// caller's VP_PORT_OFFSET.
//
//   bench_idle_cpu [--program PATH] [--warmup SECONDS] [--window SECONDS] [--wall TEXT]
//
// --warmup replaces the wait for the program to come up by a fixed time.
// --wall writes TEXT ("\n" for new lines) as the root's sim/led_wall.conf,
// e.g. --wall 'PORT1 = 4\nPORT3 = 2 vmf'.
#include <sys/syscall.h>

#include <atomic>

#include "program_run.h"

namespace {

using namespace bench;

constexpr double kSettleS = 2.0;     // after FPGA 0 is up: the card search
constexpr double kUpLimitS = 40.0;   // give up looking for it
constexpr double kFallbackS = 20.0;
constexpr unsigned kLoopSleepUs = 1000;

struct Share {
    double cpu;       // per cent of one core
    double wakeups;   // a second
};

Share shareOf(const ThreadSample& before, const ThreadSample& after, double hz, double seconds) {
    return {100.0 * static_cast<double>(after.ticks - before.ticks) / hz / seconds,
            static_cast<double>(after.switches - before.switches) / seconds};
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = defaultProgram();
    double warmup = -1, window = 10.0;
    std::string wall;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--warmup")) warmup = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--window")) window = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--wall")) wall = argv[i + 1];
    }
    if (!fs::exists(program)) {
        std::fprintf(stderr, "program not found: %s (build the qevK58N target)\n", program.c_str());
        return 2;
    }
    for (size_t at; (at = wall.find("\\n")) != std::string::npos;) wall.replace(at, 2, "\n");

    ProgramRun run;
    if (!run.start(program, false, [&wall](const fs::path& root) {
            if (wall.empty()) return;
            fs::create_directories(root / "sim");
            std::ofstream(root / "sim" / "led_wall.conf") << wall << '\n';
        }))
        return 2;
    std::string upLine;
    if (warmup >= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
        char line[64];
        std::snprintf(line, sizeof line, "fixed warm-up of %.1f s", warmup);
        upLine = line;
    } else {
        upLine = run.waitUntilUp(kSettleS, kUpLimitS, kFallbackS);
    }
    if (!run.alive()) {
        std::fprintf(stderr, "the program ended during start-up\n");
        return 1;
    }
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    const std::string procDir = "/proc/" + std::to_string(run.pid());

    // The anchor: a bare 1 ms sleep loop on a thread of this process.
    std::atomic<bool> loopStop{false};
    std::atomic<int> loopTid{0};
    std::thread loop([&] {
        loopTid = static_cast<int>(::syscall(SYS_gettid));
        while (!loopStop) ::usleep(kLoopSleepUs);
    });
    while (loopTid == 0) std::this_thread::yield();
    const std::string loopDir = "/proc/self/task/" + std::to_string(loopTid.load());

    ThreadSample wholeBefore, wholeAfter, loopBefore, loopAfter;
    readSample(procDir, &wholeBefore);
    readSample(loopDir, &loopBefore);
    const auto threadsBefore = threadSamples(run.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    readSample(procDir, &wholeAfter);
    readSample(loopDir, &loopAfter);
    const auto threadsAfter = threadSamples(run.pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    loopStop = true;
    loop.join();
    if (!run.alive()) {
        std::fprintf(stderr, "the program ended while measured\n");
        return 1;
    }

    const Share whole = shareOf(wholeBefore, wholeAfter, hz, elapsed);
    const Share bare = shareOf(loopBefore, loopAfter, hz, elapsed);
    double threadWakeups = 0;
    std::printf("warm-up: %s\n", upLine.c_str());
    std::printf("start-up: %.2f s of CPU\n", static_cast<double>(wholeBefore.ticks) / hz);
    std::printf("by thread over %.1f s (in order of creation):\n", elapsed);
    std::printf("  %7s  %-16s %7s %12s\n", "id", "thread", "CPU", "wake-ups/s");
    for (const auto& [tid, after] : threadsAfter) {
        auto it = threadsBefore.find(tid);
        const ThreadSample before = it == threadsBefore.end() ? ThreadSample{} : it->second;
        const Share s = shareOf(before, after, hz, elapsed);
        threadWakeups += s.wakeups;
        std::printf("  %7d  %-16s %6.2f%% %12.1f%s\n", tid, after.name.c_str(), s.cpu, s.wakeups,
                    tid == run.pid() ? "  (GUI)" : "");
    }
    std::printf("whole program: %.2f%% of one core, %.0f wake-ups/s\n", whole.cpu, threadWakeups);
    std::printf("bare usleep(%u) loop: %.2f%% of one core, %.0f wake-ups/s\n", kLoopSleepUs, bare.cpu, bare.wakeups);
    if (bare.cpu > 0)
        std::printf("ratio program / loop: CPU %.2f, wake-ups %.2f\n", whole.cpu / bare.cpu,
                    bare.wakeups > 0 ? threadWakeups / bare.wakeups : 0.0);
    else
        std::printf("ratio program / loop: the loop used no measurable CPU (window too short)\n");
    return 0;
}
