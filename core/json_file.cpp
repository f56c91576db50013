/*
 * Loads a JSON file into a property tree, with each step bounding the work of the next. readText
 * stops soon after the size limit, read then refuses a text that is too long, and nestingDepth
 * measures it in a flat loop. Only a text that passes both checks reaches the recursive parser, so
 * the checks must stay ahead of it.
 */
#include "json_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json_parser.h"
#include "platform/pf.h"

namespace jsonfile {

int nestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its brackets.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) deepest = depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Depth stops at zero: if stray closers went below it, "]]][[[" would measure 0
            // instead of 3.
            --depth;
        }
    }
    return deepest;
}

namespace {

// The whole file, at most kMaxBytes + 1 bytes of it.
Result readText(const std::string& devicePath, std::string* text, std::string* error) {
    struct stat st;
    if (::stat(pf::path(devicePath).c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Result::Missing;
        *error = std::strerror(errno);
        return Result::Bad;
    }
    // Tested before the open, because opening a FIFO for reading would block until a writer came.
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        return Result::Bad;
    }
    const int fd = pf::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return errno == ENOENT ? Result::Missing : Result::Bad;
    }
    char buf[16384];
    Result r = Result::Ok;
    // The size is tested before each read, so the text may pass kMaxBytes by up to one buffer
    // (1048576 + 16384 bytes), which is enough for read to see that it is too long.
    while (text->size() <= kMaxBytes) {
        const ssize_t n = pf::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            r = Result::Bad;
        }
        if (n <= 0) break;
        text->append(buf, size_t(n));
    }
    pf::close(fd);
    return r;
}

}  // namespace

Result read(const std::string& devicePath, boost::property_tree::ptree& tree, std::string* error) {
    std::string local;
    // Callers may pass null; the local string then takes the reason.
    if (!error) error = &local;
    std::string text;
    const Result r = readText(devicePath, &text, error);
    if (r != Result::Ok) return r;
    if (text.size() > kMaxBytes) {
        *error = "larger than " + std::to_string(kMaxBytes) + " bytes";
        return Result::Bad;
    }
    if (nestingDepth(text) > kMaxDepth) {
        *error = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return Result::Bad;
    }
    std::istringstream in(text);
    try {
        // An empty file passes both checks and fails here, so it is Bad, not Missing.
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::ptree_error& e) {
        *error = e.what();
        return Result::Bad;
    }
    return Result::Ok;
}

}  // namespace jsonfile
