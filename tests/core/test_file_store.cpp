// link-wrap: _ZN2pf4readEiPvm
// link-wrap: _ZN2pf5fsyncEi
// A store's read-back reads the medium, not the page cache the store's own
// writes filled; and each folder a store makes is flushed into its parent.
//
// The medium is the host's file system under the test's root. A medium that
// stores other bytes than it was given is modelled at the program's reads:
// a read that the system serves from the medium (the file's first page not
// in the page cache) finds the file's first byte inverted; one served from
// the page cache finds what was written.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <vector>

#include "core/file_store.h"
#include "support/sim_fixture.h"

namespace {

std::atomic<bool> g_badMedium{false};
std::vector<std::string> g_synced;   // host paths of what was synced, in order

bool firstPageCached(int fd) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    void* map = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return true;
    unsigned char in = 0;
    const bool cached = ::mincore(map, page, &in) == 0 && (in & 1) != 0;
    ::munmap(map, page);
    return cached;
}

std::string pathOf(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

extern "C" ssize_t __real__ZN2pf4readEiPvm(int fd, void* buf, size_t n);
extern "C" ssize_t __wrap__ZN2pf4readEiPvm(int fd, void* buf, size_t n);
extern "C" int __real__ZN2pf5fsyncEi(int fd);
extern "C" int __wrap__ZN2pf5fsyncEi(int fd);

ssize_t __wrap__ZN2pf4readEiPvm(int fd, void* buf, size_t n) {
    const bool fromMedium = g_badMedium && ::lseek(fd, 0, SEEK_CUR) == 0 && !firstPageCached(fd);
    const ssize_t r = __real__ZN2pf4readEiPvm(fd, buf, n);
    if (fromMedium && r > 0) static_cast<unsigned char*>(buf)[0] ^= 0xFF;
    return r;
}

int __wrap__ZN2pf5fsyncEi(int fd) {
    g_synced.push_back(pathOf(fd));
    return __real__ZN2pf5fsyncEi(fd);
}

class FileStoreTest : public SimTest {
protected:
    void TearDown() override {
        g_badMedium = false;
        SimTest::TearDown();
    }
    // Whether this root's file system drops a synced file's pages when asked
    // (a RAM file system keeps them: its pages are its medium).
    bool dropsPages() {
        const std::string path = host("/data/probe");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::string bytes(4096, 'p');
        const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        const bool drops = written && !firstPageCached(fd);
        ::close(fd);
        ::unlink(path.c_str());
        return drops;
    }
};

TEST_F(FileStoreTest, TheReadBackReadsTheMediumNotThePageCache) {
    ASSERT_TRUE(file_store::replace("/data/app/package.bin", std::string("old content")));
    if (!dropsPages()) GTEST_SKIP() << "the test root's file system keeps files' pages in memory: no medium apart";
    g_badMedium = true;
    EXPECT_FALSE(file_store::replace("/data/app/package.bin", std::string("new content"), file_store::Check::ReadBack))
        << "a medium that stored other bytes was taken for a good one";
    g_badMedium = false;
    EXPECT_EQ(readFile("/data/app/package.bin"), "old content");
    EXPECT_TRUE(file_store::replace("/data/app/package.bin", std::string("new content"), file_store::Check::ReadBack));
    EXPECT_EQ(readFile("/data/app/package.bin"), "new content");
}

TEST_F(FileStoreTest, EachFolderAStoreMakesIsSyncedIntoItsParent) {
    ASSERT_TRUE(file_store::replace("/data/kept", std::string("x")));
    g_synced.clear();
    ASSERT_TRUE(file_store::replace("/data/new1/new2/file", std::string("content")));
    const auto synced = [&](const std::string& devicePath) {
        return std::find(g_synced.begin(), g_synced.end(), host(devicePath)) != g_synced.end();
    };
    EXPECT_TRUE(synced("/data")) << "the folder new1 made in it";
    EXPECT_TRUE(synced("/data/new1")) << "the folder new2 made in it";
    EXPECT_TRUE(synced("/data/new1/new2")) << "the file renamed into it";
    EXPECT_FALSE(synced("/")) << "nothing was made there";
}
