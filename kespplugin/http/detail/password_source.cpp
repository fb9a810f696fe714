/*
 * Gets a password from an environment variable or a file, as a PasswordSource that holds either
 * the password or one report line naming the variable or file. password_from_file opens the file
 * through open_regular_file. It reads at most max_password_line + 3 bytes, stopping after the
 * first read that brings a LF, and hands those bytes to password_from_content. That function takes
 * the first line and applies the emptiness and length rules. Each failure text shows the name
 * through shown_text, never what the variable or file holds.
 */
#include "kespplugin/http/detail/password_source.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "kespplugin/http/detail/local_files.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin::http::detail {

namespace {

PasswordSource failed(std::string text) { return {.password = std::nullopt, .failure = std::move(text)}; }

std::string file_failure(std::string_view path, std::string_view problem) {
    return "The password file " + shown_text(path) + " of --password-file " + std::string(problem);
}

}  // namespace

PasswordSource password_from_environment(std::string_view name, const char* value) {
    const std::string variable = "The environment variable '" + shown_text(name) + "' of --password-env ";
    if (value == nullptr) return failed(variable + "is not set: set it to the password");
    if (*value == '\0') return failed(variable + "is empty: set it to the password");
    return {.password = std::string(value), .failure = {}};
}

PasswordSource password_from_content(std::string_view path, std::string_view content) {
    if (content.empty()) return failed(file_failure(path, "is empty: its first line must be the password"));
    // Without a LF, find gives npos and substr keeps the whole content, so a file without a line
    // end is one line.
    std::string_view line = content.substr(0, content.find('\n'));
    // Only one CR is removed: a first line "pw\r\r" yields the password "pw\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Checked after the CR is removed: 4096 bytes plus CR LF pass, while 4099 bytes read without a
    // LF give a line of 4099 > 4096 and are refused.
    if (line.size() > max_password_line)
        return failed(file_failure(path, "has a first line longer than " + std::to_string(max_password_line) +
                                             " bytes: it must be the password alone"));
    if (line.empty()) return failed(file_failure(path, "has an empty first line: it must be the password"));
    return {.password = std::string(line), .failure = {}};
}

PasswordSource password_from_file(const std::string& path) {
    // A FIFO or device is never opened (opening one can act on it: a
    // tape rewinds, a watchdog starts, a FIFO's writer wakes).
    const OpenedFile file = open_regular_file(path);
    if (file.fd < 0) return failed(file_failure(path, file.problem));
    const int fd = file.fd;
    // The first line, its line end and one byte more tell all there is to
    // know; the rest of the file is never read.
    std::array<char, max_password_line + 3> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failed(file_failure(path, std::string("cannot be read: ") + std::strerror(error)));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // The loop also ends at end of file or when the buffer is full, so a short file without a
        // LF is still read whole.
        if (std::memchr(buffer.data(), '\n', got) != nullptr) break;
    }
    ::close(fd);
    // The content may stop mid-line; password_from_content's length rule then refuses it.
    return password_from_content(path, std::string_view(buffer.data(), got));
}

}  // namespace kespplugin::http::detail
