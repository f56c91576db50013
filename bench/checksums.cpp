// Throughput of the MD5 digest and the CRC-32 on 64 MiB of random data, each
// against a reference measured in the same run, like with like:
// - MD5: two whole processes on the same temporary file (page cache warm),
//   the md5sum tool and this program started as "--digest FILE", which reads
//   the file in md5sum's block size into our digest and prints it; each time
//   includes the process's start and its reads. Our in-memory throughput is
//   shown beside, without a ratio.
// - CRC-32: both in this process on the same buffer, ours and zlib's crc32.
// Prints the figures and the ratios; a ratio of 1.0 means as fast as the
// reference.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VP_HAVE_ZLIB
#include <zlib.h>
#endif

#include "core/md5.h"
#include "core/utils.h"

extern char** environ;

namespace {

constexpr size_t kSize = 64u << 20;
constexpr int kRuns = 3;
// md5sum's read size (its stream digest reads 32 KiB blocks).
constexpr size_t kReadBlock = 32u << 10;

double seconds(const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

double mibPerS(double s) { return static_cast<double>(kSize) / (1 << 20) / s; }

// Our digest of a file read as md5sum reads it, printed as md5sum prints it.
int digestFile(const char* file) {
    const int fd = ::open(file, O_RDONLY);
    if (fd < 0) return 1;
    std::vector<unsigned char> block(kReadBlock);
    MD5 md5;
    ssize_t n;
    while ((n = ::read(fd, block.data(), block.size())) > 0) md5.update(block.data(), static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) return 1;
    std::printf("%s  %s\n", md5.toString().c_str(), file);
    return 0;
}

// Runs `prog` (searched in PATH) with its arguments and returns the first
// word it printed ("" on failure).
std::string runDigest(const std::vector<std::string>& command) {
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (rc != 0) return "";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    return text.substr(0, text.find(' '));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--digest")) return digestFile(argv[2]);
    std::vector<unsigned char> data(kSize);
    std::mt19937_64 rng(20240601);
    for (size_t i = 0; i < kSize; i += 8) {
        uint64_t v = rng();
        for (int k = 0; k < 8; ++k) data[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    printf("data: %zu MiB of random bytes, best of %d runs\n\n", kSize >> 20, kRuns);

    // ---- MD5 ----
    std::string ours;
    double tMd5 = seconds([&] { ours = MD5(data.data(), data.size()).toString(); });

    char tmpl[] = "/tmp/vp-bench-md5-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        perror("mkstemp");
        return 1;
    }
    bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    std::string theirs, oursFile;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double tRef = 0, tOurs = 0, startRef = 0, startOurs = 0;
    if (written) {
        tRef = seconds([&] { theirs = runDigest({"md5sum", tmpl}); });
        tOurs = seconds([&] { oursFile = runDigest({self, "--digest", tmpl}); });
        // The same on an empty file: what starting each process costs.
        char empty[] = "/tmp/vp-bench-md5-empty-XXXXXX";
        const int efd = mkstemp(empty);
        if (efd >= 0) {
            close(efd);
            startRef = seconds([&] { runDigest({"md5sum", empty}); });
            startOurs = seconds([&] { runDigest({self, "--digest", empty}); });
            unlink(empty);
        }
    }
    unlink(tmpl);

    printf("MD5     in memory   %8.1f MiB/s  %s\n", mibPerS(tMd5), ours.c_str());
    if (theirs.empty() || oursFile.empty()) {
        printf("MD5     md5sum or our file digest could not be run; no ratio\n");
    } else {
        printf("MD5     ours, file  %8.1f MiB/s  %s (process, %zu KiB reads)\n", mibPerS(tOurs), oursFile.c_str(),
               kReadBlock >> 10);
        printf("MD5     md5sum      %8.1f MiB/s  %s (process)\n", mibPerS(tRef), theirs.c_str());
        printf("MD5     ratio       %8.2fx  (processes on the same file in the page cache; target: 0.80x or more)%s\n",
               tRef / tOurs, ours == theirs && oursFile == theirs ? "" : "  DIGESTS DIFFER");
        if (startRef > 0 && startOurs > 0 && tRef > startRef && tOurs > startOurs)
            printf("MD5     start-up    %8.1f ms ours, %.1f ms md5sum (empty file); without it the ratio is %.2fx\n",
                   startOurs * 1e3, startRef * 1e3, (tRef - startRef) / (tOurs - startOurs));
    }
    printf("\n");

    // ---- CRC-32 ----
    unsigned int crc = 0;
    double tCrc = seconds([&] { crc = Utils::calcCRC32(data.data(), static_cast<unsigned>(data.size())); });
    printf("CRC-32  ours   %8.1f MiB/s  %08x\n", mibPerS(tCrc), crc);
#ifdef VP_HAVE_ZLIB
    unsigned long zcrc = 0;
    double tZ = seconds([&] {
        zcrc = crc32(0xFFFFFFFFul, data.data(), static_cast<uInt>(data.size()));
    });
    const unsigned int expect = static_cast<unsigned int>(~zcrc);
    printf("CRC-32  zlib   %8.1f MiB/s  %08x (complement of crc32 from 0xffffffff)\n", mibPerS(tZ), expect);
    printf("CRC-32  ratio  %8.2fx%s\n", tZ / tCrc, expect == crc ? "" : "  VALUES DIFFER");
#else
    printf("CRC-32  zlib not available at build time; no ratio\n");
#endif
    return 0;
}
