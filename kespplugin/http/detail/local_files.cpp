/*
 * Checks the request's local files and its Unix socket with the system's own calls, before libcurl
 * touches them. open_regular_file is the one place a file is opened: stat, then a non-blocking
 * open, then fstat on the descriptor. file_problem opens and closes a file through it.
 * unusable_file walks the CA file, client certificate and client key through file_problem in that
 * order and stops at the first problem. socket_failure probes a socket path with a non-blocking
 * connect and turns errno into the system's text.
 */
#include "kespplugin/http/detail/local_files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace kespplugin::http::detail {

namespace {

// What is wrong with the file at `path` for reading, or nothing.
std::optional<std::string> file_problem(const std::string& path) {
    const OpenedFile file = open_regular_file(path);
    // The problem begins "cannot be read" or "is not a regular file", so unusable_file can append
    // it right after the path.
    if (file.fd < 0) return file.problem;
    ::close(file.fd);
    return std::nullopt;
}

}  // namespace

OpenedFile open_regular_file(const std::string& path) {
    const auto cannot_read = [] {
        // errno is read inside the lambda, right after the failed stat or open and before any
        // other call can change it.
        return OpenedFile{.fd = -1, .problem = std::string("cannot be read: ") + std::strerror(errno)};
    };
    const auto not_regular = [] { return OpenedFile{.fd = -1, .problem = "is not a regular file"}; };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return cannot_read();
    if (!S_ISREG(info.st_mode)) return not_regular();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return cannot_read();
    // The second look catches a path swapped for a FIFO or device between stat and open;
    // O_NONBLOCK has already kept that open from waiting.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return not_regular();
    }
    return {.fd = fd, .problem = {}};
}

std::optional<std::string> unusable_file(const Request& request) {
    const std::pair<std::string_view, const std::optional<std::string>*> files[] = {
        {"CA file", &request.ca_file},
        {"client certificate", &request.client_cert},
        {"client key", &request.client_key},
    };
    for (const auto& [what, path] : files) {
        // An absent or empty name is skipped, so an empty CA file name, the system store, is never
        // opened.
        if (!*path || (*path)->empty()) continue;
        if (auto problem = file_problem(**path))
            return "the " + std::string(what) + " " + **path + " " + *problem;
    }
    return std::nullopt;
}

std::string socket_failure(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISSOCK(info.st_mode)) return "not a socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the copy below includes, so a path of
    // exactly sizeof sun_path bytes is refused as well.
    if (path.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's address type
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    return rc == 0 ? std::string() : std::string(std::strerror(error));
}

}  // namespace kespplugin::http::detail
