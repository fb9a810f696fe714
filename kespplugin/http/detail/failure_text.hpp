// The text of a failed request, as the report's one UNKNOWN line shows it:
// libcurl's words and the detail of its error buffer, the local files the
// failure concerns, on one line, with passwords hidden.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// `text` with each CR and LF replaced by a space: a report line stays one
// line, whatever a path or libcurl's detail holds.
std::string one_line(std::string text);

// "HTTP request failed: " + libcurl's description of `code` + ": " + the
// error buffer's detail when it has one that adds something, without the
// description repeated at its start or end; CR and LF become spaces so
// the text stays on one line.
std::string failure_text(CURLcode code, std::string_view detail);

// `text` (a failure_text for `code`) with the files or socket of `request`
// named that the failure may concern and that it does not name yet, e.g.
// " (socket /run/x.sock)", or " (socket /run/x.sock: REASON)" with the
// system's reason why the socket cannot be reached (see
// local_files.hpp), when there is one; CR and LF become spaces.
std::string name_files(std::string text, CURLcode code, const Request& request,
                       std::string_view socket_reason = {});

// The failure of a response body longer than max_body_bytes.
std::string body_too_large_text();

// `text` as the report may show it: a failure text may repeat the proxy or
// a redirect target, so the password of the request's proxy and of every
// other URL in it is replaced by "***" (see redact.hpp).
std::string shown_failure(std::string text, const Request& request);

}  // namespace kespplugin::http::detail
