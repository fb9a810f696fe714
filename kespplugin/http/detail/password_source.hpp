// The password of a request from elsewhere than the command line, where
// other users of the machine cannot read it: an environment variable
// (--password-env) or the first line of a file (--password-file). See
// HttpPlugin::add_password_source_arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kespplugin::http::detail {

// The password, or the one report line that says why there is none; the
// line names the variable or file, never what it holds.
struct PasswordSource {
    std::optional<std::string> password;
    std::string failure;  // when there is no password
};

// The longest first line a password file may have, line end excluded.
inline constexpr std::size_t max_password_line = 4096;

// The password in environment variable `name`, given `value` as getenv
// returns it (null when unset): unset or empty is a failure.
PasswordSource password_from_environment(std::string_view name, const char* value);

// The password in `content`, the start of file `path` (up to and with
// its first LF, or max_password_line + 3 bytes of it, serve): the first
// line without its line end (LF or CR LF, or a CR at the end). A file that is empty, whose first
// line is empty, or whose first line ends past max_password_line bytes
// is a failure.
PasswordSource password_from_content(std::string_view path, std::string_view content);

// The password in file `path`: opened only when stat finds a regular file
// (a device or FIFO is never opened), then without blocking (O_NONBLOCK,
// O_NOCTTY, O_CLOEXEC) and read only when fstat finds a regular file, so
// that a FIFO, a terminal or a device never holds the run; then as
// password_from_content.
PasswordSource password_from_file(const std::string& path);

}  // namespace kespplugin::http::detail
