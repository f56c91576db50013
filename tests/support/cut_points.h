// Cut points of a store: a child process runs the store and is killed just
// before its n-th file operation (a write or fsync of a plain file or
// folder, or a rename), as a power cut or a kill at that moment would stop
// the device. The caller's process is left as it was; it then looks at
// what the cut left on the device root, as the next start would.
//
// Fork runs only the calling thread in the child: call it while no other
// thread of the test holds a lock the store takes.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/host.h"

namespace cuts {

using pf::fault::FileOp;

// What a store killed at a cut point had done.
struct Cut {
    bool killed = false;       // false: the store ran to its end
    std::vector<FileOp> done;  // the file operations made before the kill
    size_t renames() const { return size_t(std::count(done.begin(), done.end(), FileOp::Rename)); }
};

constexpr size_t kNoCut = ~size_t(0);

// Runs `store` in a child process killed just before its file operation
// number `at` (from 0); with kNoCut it runs to its end.
inline Cut cutAt(size_t at, const std::function<void()>& store) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        size_t n = 0;
        pf::fault::setFileHook([&](FileOp op) {
            if (n++ == at) ::raise(SIGKILL);
            const char b = char(op);
            (void)!::write(pipeFds[1], &b, 1);
        });
        store();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Cut cut;
    char b;
    while (::read(pipeFds[0], &b, 1) == 1) cut.done.push_back(FileOp(b));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    cut.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(cut.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    return cut;
}

}  // namespace cuts
