// The parameter save (group 0x81) of the whole program, and the program
// killed in the middle of saves, as a power cut ends it.
//
// First the save's time: a PC places port 0 and saves, again and again; the
// figure is the median save against the anchor, a PC's erase of one 4 KB
// sector of the same flash measured in the same run (a save erases and
// writes sectors: its ratio tells how many erases' worth it takes). Each
// save comes as a user makes one, a while after the one before (three
// anchor erases: the device backs the record up into its copy sector
// meanwhile); then the same saves back to back, each behind the back-up of
// the one before (the flash erases two sectors a save however they are
// spread).
//
// Then the kills: a PC places port 0 and saves in a loop while a second PC
// places port 1 and writes a sector of the flash elsewhere; the program is
// killed (SIGKILL) at a moment drawn between 0.1 and 1.5 s into the loop,
// started again on the same device root, and port 0's place is read back
// once FPGA 0 is up: the last acknowledged save's (before the loop's first
// acknowledged one, the place the start before took), the one under way's,
// or neither (the defaults: x 0, y 0, or another place).
//
//   bench_save_kills [--program PATH] [--kills N] [--saves N] [--seed N]
// Ports as the program binds them (VP_PORT_OFFSET).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledout/fpga_manage.h"
#include "program_run.h"
#include "udp_loopback.h"

namespace {

constexpr uint16_t kProcessor = 0xF100, kFpgaSide = 0xF000;
constexpr unsigned kPort0X = 8;
constexpr int kAskMs = 3000;
constexpr size_t kLogLines = 8;   // shown after a start that took neither save

double ms(bench::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A place as one number (x, y), for what a kill's start took.
int placeCode(int x, int y) { return x | y << 16; }
std::string placeText(int code) {
    return code < 0 ? "none" : "x " + std::to_string(code & 0xFFFF) + ", y " + std::to_string(code >> 16);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<uint8_t> placeRequest(unsigned port, uint16_t x, uint16_t y) {
    const unsigned at = fpga_manage::port_area(port).x;
    return bench::request(kFpgaSide, 0x60,
                          {uint8_t(at), uint8_t(at >> 8), 0, 0, 4, 0, 0, 0, uint8_t(x), uint8_t(x >> 8), uint8_t(y),
                           uint8_t(y >> 8)});
}

bool done(const std::vector<uint8_t>& reply) { return !reply.empty() && reply[0] == 0; }

// A second PC on a socket of its own.
class Peer {
public:
    explicit Peer(int offset) : fd_(bench::boundSocket(0)), offset_(offset) {}
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(const std::vector<uint8_t>& body, int waitMs) {
        const std::vector<uint8_t> f = bench::frameOf(body);
        sockaddr_in to = bench::loopback(uint16_t(5008 + offset_));
        ::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) == 1) {
            uint8_t buf[2048];
            (void)::recv(fd_, buf, sizeof buf, 0);
        }
    }

private:
    int fd_;
    int offset_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::defaultProgram();
    int kills = 12, saves = 15;
    unsigned seed = 61;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
        else if (!std::strcmp(argv[i], "--kills")) kills = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--saves")) saves = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = unsigned(std::atoi(argv[i + 1]));
    }
    bench::ProgramRun run;
    if (!run.start(program, false)) return 1;
    std::printf("%s\n", run.waitUntilUp(0.5, 60, 60).c_str());

    // The anchor and the saves.
    std::vector<double> erases;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = bench::Clock::now();
        if (done(run.ask(bench::request(kProcessor, 0x70, {0x00, 0x00, 0x20, 0x02, 1, 1}), kAskMs)))
            erases.push_back(ms(bench::Clock::now() - t0));
    }
    const double erase = median(erases);
    int stored = -1;   // the place of the last acknowledged save (or the one a start took)
    const auto saveTimes = [&](int pauseMs, uint16_t from) {
        std::vector<double> times;
        for (int i = 0; i < saves; ++i) {
            if (!done(run.ask(placeRequest(0, uint16_t(from + i), 50), kAskMs))) continue;
            const auto t0 = bench::Clock::now();
            if (done(run.ask(bench::request(kFpgaSide, 0x81, {}), kAskMs))) {
                times.push_back(ms(bench::Clock::now() - t0));
                stored = placeCode(from + i, 50);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return times;
    };
    const auto report = [&](const char* what, const std::vector<double>& times) {
        const double save = median(times);
        std::printf("%s: median %.1f ms of %zu (%.1f-%.1f); one 4 KB sector erase %.1f ms; ratio %.2f\n", what, save,
                    times.size(), times.empty() ? 0 : *std::min_element(times.begin(), times.end()),
                    times.empty() ? 0 : *std::max_element(times.begin(), times.end()), erase,
                    erase > 0 ? save / erase : 0);
        std::fflush(stdout);
    };
    report("save", saveTimes(int(3 * erase), 100));
    report("saves back to back", saveTimes(0, 500));

    // The kills.
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> moment(100, 1500);
    int lastAcked = 0, underWay = 0, defaults = 0, other = 0, unanswered = 0;
    uint16_t next = 2000;
    for (int k = 0; k < kills; ++k) {
        // The last acknowledged save, before this loop's or in it.
        std::atomic<int> acked{stored}, tried{stored};
        std::atomic<bool> stop{false};
        std::thread saver([&] {
            while (!stop) {
                const uint16_t x = next++;
                if (!done(run.ask(placeRequest(0, x, 9), kAskMs))) continue;
                tried = placeCode(x, 9);
                if (done(run.ask(bench::request(kFpgaSide, 0x81, {}), kAskMs))) acked = placeCode(x, 9);
            }
        });
        std::thread otherPc([&] {
            Peer pc(run.offset());
            for (uint16_t n = 0; !stop; ++n) {
                pc.send(placeRequest(1, n, 7), 200);
                pc.send(bench::request(kProcessor, 0x70, {0x00, 0x00, 0x21, 0x02, 1, 1}), 200);
                std::vector<uint8_t> w = {0x00, 0x00, 0x21, 0x02, 16, 0, 0, 0};
                w.resize(w.size() + 16, uint8_t(n));
                pc.send(bench::request(kProcessor, 0x71, w), 200);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(draw)));
        run.killNow();
        stop = true;
        saver.join();
        otherPc.join();
        if (!run.restart(program, false)) return 1;
        run.waitUntilUp(0.2, 60, 60);
        const std::vector<uint8_t> r = run.ask(bench::request(kFpgaSide, 0x61, {kPort0X, 0, 0, 0, 4, 0}), kAskMs);
        std::string what;
        if (r.size() < 5 || r[0] != 0) {
            ++unanswered;
            what = r.empty() ? "no answer" : "no answer (status " + std::to_string(r[0]) + ")";
        } else {
            const int x = r[1] | r[2] << 8, y = r[3] | r[4] << 8;
            if (placeCode(x, y) == acked) {
                ++lastAcked;
                what = "the last acknowledged save";
            } else if (placeCode(x, y) == tried) {
                ++underWay;
                what = "the save under way";
            } else if (x == 0 && y == 0) {
                ++defaults;
                what = "THE DEFAULTS";
            } else {
                ++other;
                what = "ANOTHER PLACE (" + placeText(placeCode(x, y)) + ")";
            }
            stored = placeCode(x, y);   // the next kill's record before
        }
        std::printf("kill %d: acknowledged %s, under way %s: the start took %s\n", k + 1, placeText(acked).c_str(),
                    placeText(tried).c_str(), what.c_str());
        if (what.rfind("the ", 0) != 0) {
            // What the device logged last, for a start that took neither.
            std::ifstream log(run.root() / "data/varkojy/log/zadEnglneLog");
            std::vector<std::string> lines;
            for (std::string line; std::getline(log, line);) lines.push_back(line);
            for (size_t i = lines.size() > kLogLines ? lines.size() - kLogLines : 0; i < lines.size(); ++i)
                std::printf("    log: %s\n", lines[i].c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%d kills: the last acknowledged save %d, the save under way %d, the defaults %d, another place %d, "
                "no answer %d\n",
                kills, lastAcked, underWay, defaults, other, unanswered);
    return 0;
}
