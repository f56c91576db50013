/*
 * Replaces files whole and clears away what an interrupted replacement leaves behind. New bytes go
 * into a uniquely named temporary in the target's own folder, are synced and closed, can be
 * compared with the source, and only then are renamed over the target. A failure before or at the
 * rename removes the temporary and leaves the target as it was. Clean-up recognises leftovers by
 * name alone, so it must not run on a folder while a replacement there is in progress: it would
 * delete the live temporary and the rename would fail.
 */
#include "file_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/logMsg.h"
#include "platform/lock_rank.h"
#include "platform/pf.h"

namespace file_store {

namespace {

// Creation and clean-up share this prefix and the tail below; after a change, leftovers with the
// old prefix are no longer recognised.
constexpr char kTempPrefix[] = ".store";
constexpr char kTempUnique[] = "XXXXXX";
constexpr size_t kUniqueLength = sizeof kTempUnique - 1;
constexpr char kOldTransferEnd[] = ".part";   // ".<name>.part"
constexpr char kOldTempEnd[] = ".tmp";        // "<name>.tmp", "<name>.tmp" + six characters
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr size_t kComparePiece = 4096;

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "/data/configs/tcpip.ini" gives "/data/configs", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& devicePath) {
    const size_t slash = devicePath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : devicePath.substr(0, slash);
}

// For "/data/configs" this makes "/data", then the whole path once no further slash is found.
// Results are ignored because existing folders fail too; a folder that is really absent shows up
// when the temporary is created.
void makeFolders(const std::string& folder) {
    for (size_t at = 0; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        pf::mkdir(folder.substr(0, at).c_str(), kFolderMode);
    }
}

// Creates the temporary in `folder`: its descriptor and device path, or -1.
int makeTemp(const std::string& folder, std::string* temp) {
    // Root already ends in a slash, so none is added there; the length of this name later cuts the
    // finished name off the host path.
    const std::string name = std::string(folder == "/" ? "" : "/") + kTempPrefix + kTempUnique;
    std::string host = pf::path(folder) + name;
    const int fd = ::mkostemp(&host[0], O_CLOEXEC);
    if (fd < 0) return -1;
    ::fchmod(fd, kFileMode);
    *temp = folder + host.substr(host.size() - name.size());
    return fd;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped.
bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n) {
        const ssize_t w = pf::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Whether the file holds exactly the n bytes.
bool sameContent(const std::string& devicePath, const unsigned char* data, size_t n) {
    const int fd = pf::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char piece[kComparePiece];
    size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t r = pf::read(fd, piece, sizeof piece);
        if (r < 0 && errno == EINTR) continue;
        // End of file before n bytes means the file is too short.
        if (r < 0 || (r == 0 && at != n)) same = false;
        if (r <= 0) break;
        // The length test comes first, so a file longer than n never makes memcmp read past the
        // data.
        if (at + size_t(r) > n || std::memcmp(piece, data + at, size_t(r)) != 0) {
            same = false;
            break;
        }
        at += size_t(r);
    }
    pf::close(fd);
    return same;
}

// Makes the folder's entries (a rename into it) durable.
void syncFolder(const std::string& folder) {
    // Failure here does not undo the replacement: the rename has already happened, and replace
    // still returns true.
    const int fd = pf::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (pf::fsync(fd) != 0) writeLogMsg(LOG_ERROR, "cannot sync the folder " + folder + ": " + std::strerror(errno));
    pf::close(fd);
}

bool isUniqueTail(const std::string& name, size_t at) { return name.size() == at + kUniqueLength; }

// A name an earlier version's writer of `file` left beside it.
bool isOldTemporaryOf(const std::string& name, const std::string& file) {
    if (name.size() <= file.size() || name.compare(0, file.size(), file) != 0) return false;
    const std::string rest = name.substr(file.size());
    const size_t end = sizeof kOldTempEnd - 1;
    // For "tcpip.ini", both "tcpip.ini.tmp" and "tcpip.ini.tmpAb12Cd" match, but "tcpip.ini.tmp1"
    // does not.
    return rest.compare(0, end, kOldTempEnd) == 0 && (rest.size() == end || isUniqueTail(rest, end));
}

}  // namespace

bool replace(const std::string& devicePath, const void* data, size_t len, Check check) {
    lock_rank::blocking("a file's store");
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::string folder = folderOf(devicePath);
    makeFolders(folder);
    std::string temp;
    const int fd = makeTemp(folder, &temp);
    if (fd < 0) {
        writeLogMsg(LOG_ERROR, "cannot create a temporary file for " + devicePath + ": " + std::strerror(errno));
        return false;
    }
    // The step that failed, and why.
    std::string failed;
    // Keeps the first failure only, so a later close error cannot hide the cause.
    auto fail = [&failed](const char* step, const std::string& why) {
        if (failed.empty()) failed = std::string(step) + ": " + why;
    };
    if (!writeAll(fd, bytes, len)) fail("write", std::strerror(errno));
    else if (pf::fsync(fd) != 0) fail("sync", std::strerror(errno));
    // Runs after a failed write or sync as well, so the descriptor is released on every path.
    if (pf::close(fd) != 0) fail("close", std::strerror(errno));
    if (failed.empty() && check == Check::ReadBack && !sameContent(temp, bytes, len))
        fail("read-back", "the bytes read back differ");
    // Both names are in one folder, so the rename swaps the file in one step and readers see
    // either the old or the new content.
    if (failed.empty() && pf::rename(temp.c_str(), devicePath.c_str()) != 0) fail("rename", std::strerror(errno));
    if (!failed.empty()) {
        pf::unlink(temp.c_str());
        writeLogMsg(LOG_ERROR, "cannot write " + devicePath + " (" + failed + "); it keeps what it held");
        return false;
    }
    syncFolder(folder);
    return true;
}

// Takes a bare file name, without its folder: ".storeAb12Cd" matches, a longer or shorter tail
// does not.
bool isTemporary(const std::string& name) {
    const size_t prefix = sizeof kTempPrefix - 1;
    return name.compare(0, prefix, kTempPrefix) == 0 && isUniqueTail(name, prefix);
}

namespace {
// An earlier version's temporary of a received file: ".<name>.part".
bool isOldTransferTemporary(const std::string& name) {
    const size_t end = sizeof kOldTransferEnd - 1;
    // Requires at least one character between the leading dot and ".part".
    return name.size() > end + 1 && name[0] == '.' && endsWith(name, kOldTransferEnd);
}

void removeMatching(const std::string& deviceFolder, bool transfers, const std::vector<std::string>& ownFiles) {
    std::vector<std::string> names;
    if (!pf::listDir(deviceFolder.c_str(), &names)) return;
    const std::string prefix = deviceFolder == "/" ? std::string() : deviceFolder;
    for (const std::string& n : names) {
        bool left = isTemporary(n) || (transfers && isOldTransferTemporary(n));
        for (const std::string& f : ownFiles) left = left || isOldTemporaryOf(n, f);
        if (!left) continue;
        const std::string path = prefix + "/" + n;
        struct stat st {};
        // lstat does not follow links, so a symbolic link or a folder with a matching name is
        // kept.
        if (::lstat(pf::path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) pf::unlink(path.c_str());
    }
}
}  // namespace

void removeTemporaries(const std::string& deviceFolder) { removeMatching(deviceFolder, true, {}); }

// Paths are grouped so that each folder is listed once. Temporaries with the current prefix go
// whichever file they were for; the older ".tmp" names go only for the files given.
void removeTemporariesBeside(const std::vector<std::string>& devicePaths) {
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (const std::string& p : devicePaths) {
        const std::string folder = folderOf(p);
        auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
        if (it == folders.end()) it = folders.insert(folders.end(), {folder, {}});
        // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the
        // name.
        it->second.push_back(p.substr(p.rfind('/') + 1));
    }
    for (const auto& f : folders) removeMatching(f.first, false, f.second);
}

}  // namespace file_store
