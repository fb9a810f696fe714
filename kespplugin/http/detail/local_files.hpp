// The local files and the socket a request names, looked at by the
// system itself: libcurl and OpenSSL open a file as it comes (a FIFO or a
// terminal would block the run without end) and say only "Couldn't
// connect" about a socket.
#pragma once

#include <optional>
#include <string>

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// The first of the request's CA file, client certificate and client key
// that cannot serve, as "the CA file PATH is not a regular file" or "the
// client key PATH cannot be read: REASON" (the system's reason). Nothing
// is opened but a regular file, and that without blocking; an empty CA
// file name (the system store) is no file.
std::optional<std::string> unusable_file(const Request& request);

// A local file opened for reading, or what is wrong with it.
struct OpenedFile {
    int fd = -1;          // open, O_NONBLOCK; the caller closes it
    std::string problem;  // "cannot be read: REASON" or "is not a regular file" when fd < 0
};

// Opens `path` when it is a regular file, looked at before opening (a
// FIFO, a terminal or a device is never opened: opening or reading one
// may wait without end, or do something on its own) and again after, for
// a file swapped in between. Never blocks.
OpenedFile open_regular_file(const std::string& path);

// Why a connection to the Unix socket `path` fails, as the system says it
// ("No such file or directory", "Permission denied", "Connection
// refused", ...), or "not a socket"; empty when a connection made now
// succeeds. The probe connects without blocking and sends nothing.
std::string socket_failure(const std::string& path);

}  // namespace kespplugin::http::detail
