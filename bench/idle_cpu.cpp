// CPU time the whole program uses while idle on the simulated board: starts
// the program (qevK58N beside this benchmark's folder, or the path given)
// on a fresh device root with Qt's offscreen platform, lets it come up, then
// reads its CPU time from /proc/<pid>/stat over a measuring window and
// prints it as a share of one core, with each thread's share.
//
//   bench_idle_cpu [--program PATH] [--warmup SECONDS] [--window SECONDS] [--wall TEXT]
//
// --wall writes TEXT ("\n" for new lines) as the root's sim/led_wall.conf,
// e.g. --wall 'PORT1 = 4\nPORT3 = 2 vmf'.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// utime + stime in clock ticks from a /proc stat file (0 when unreadable).
unsigned long long cpuTicks(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string line;
    if (!std::getline(in, line)) return 0;
    // Fields after the command name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

std::map<int, unsigned long long> threadTicks(pid_t pid) {
    std::map<int, unsigned long long> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        out[std::stoi(e.path().filename().string())] = cpuTicks(e.path().string() + "/stat");
    return out;
}

bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

std::string defaultProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "qevK58N").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = defaultProgram();
    double warmup = 8.0, window = 10.0;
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

    char tmpl[] = "/tmp/vp-idle-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root) {
        std::perror("mkdtemp");
        return 2;
    }
    if (!wall.empty()) {
        for (size_t at; (at = wall.find("\\n")) != std::string::npos;) wall.replace(at, 2, "\n");
        fs::create_directories(fs::path(root) / "sim");
        std::ofstream(fs::path(root) / "sim" / "led_wall.conf") << wall << '\n';
    }

    // The environment as it is, with the device root set and no trace.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VP_", 3) != 0) envStore.emplace_back(*e);
    envStore.push_back(std::string("VP_ROOT=") + root);
    envStore.push_back("VP_TRACE=0");
    std::vector<char*> env;
    for (auto& s : envStore) env.push_back(s.data());
    env.push_back(nullptr);

    std::string a0 = program, a1 = "-platform", a2 = "offscreen";
    char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args, env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        return 2;
    }
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));

    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    if (!alive(pid)) {
        std::fprintf(stderr, "the program ended during start-up\n");
        return 1;
    }
    const unsigned long long start = cpuTicks(stat);
    const auto startThreads = threadTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const unsigned long long end = cpuTicks(stat);
    const auto endThreads = threadTicks(pid);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool ran = alive(pid);

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ran) {
        std::fprintf(stderr, "the program ended while measured\n");
        return 1;
    }

    std::printf("start-up (first %.1f s): %.2f s of CPU\n", warmup, start / hz);
    std::printf("idle CPU over %.1f s: %.1f%% of one core\n", elapsed, 100.0 * (end - start) / hz / elapsed);
    std::printf("by thread (in order of creation):\n");
    for (const auto& [tid, ticks] : endThreads) {
        auto it = startThreads.find(tid);
        const unsigned long long before = it == startThreads.end() ? 0 : it->second;
        std::printf("  %7d  %5.1f%%\n", tid, 100.0 * (ticks - before) / hz / elapsed);
    }
    return 0;
}
