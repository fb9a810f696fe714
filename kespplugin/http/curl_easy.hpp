// The one place that talks to libcurl: an RAII owner of an easy handle and
// of everything the handle points to while a request runs.
#pragma once

#include <curl/curl.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kespplugin/http/request.hpp"
#include "kespplugin/http/response.hpp"

namespace kespplugin::http::detail {

// Performs exactly one request. libcurl is set up for the process by the
// first request (not at static initialisation), with OpenSSL's
// configuration file, error strings and name tables only when that
// request can reach TLS (see tls_reach.hpp); nothing is ever
// written to standard error, and signals are left alone (CURLOPT_NOSIGNAL),
// so the framework's run-time alarm stays the only user of SIGALRM.
//
// The request carries its own proxy (or explicitly none) and no-proxy
// list, so proxy variables of the environment have no effect.
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // The response, or the failure as one line "HTTP request failed: ...",
    // with the password of any URL it repeats replaced by "***".
    std::variant<HttpResponse, std::string> perform(const Request& request);

private:
    std::variant<HttpResponse, std::string> perform_unredacted(const Request& request);
    CURLcode configure(const Request& request);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);

    CURL* handle_ = nullptr;
    curl_slist* header_list_ = nullptr;
    curl_slist* connect_to_list_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    HttpResponse response_;
    bool body_too_large_ = false;
    std::string last_header_;
};

// The first text of `request` that libcurl would take as a C string and
// that holds a NUL byte ("URL", "method", "header", "user name",
// "password", "proxy", "address", "socket", "CA file", "client
// certificate", "client key"); perform() refuses such a request. The body
// and the query parameters are sent with their length or encoded, so NUL
// is data.
std::optional<std::string_view> text_with_nul(const Request& request);

// The name of the first header whose name or value holds a CR or LF byte,
// with each CR and LF in it shown as "\r" and "\n"; perform() refuses such
// a request, as the line break would split the header on the wire.
std::optional<std::string> header_with_line_break(const Request& request);

// "method" when the method holds a CR or LF byte, else "user name" when a
// Digest user name does: libcurl writes both into the request as they are
// (a Basic one goes encoded); perform() refuses such a request.
std::optional<std::string_view> text_with_line_break(const Request& request);

// `text` (a failure_text for `code`) with the files or socket of `request`
// named that the failure may concern and that it does not name yet, e.g.
// " (socket /run/x.sock)", or " (socket /run/x.sock: REASON)" with the
// system's reason why the socket cannot be reached (see
// local_files.hpp), when there is one; CR and LF become spaces.
std::string name_files(std::string text, CURLcode code, const Request& request,
                       std::string_view socket_reason = {});

// "HTTP request failed: " + libcurl's description of `code` + ": " + the
// error buffer's detail when it has one that adds something; CR and LF
// become spaces so the text stays on one line.
std::string failure_text(CURLcode code, std::string_view detail);

// Takes one header line as libcurl delivers it (with its line end) into
// `headers`. A status line starts a new response and clears the map; a
// line that starts with a blank or tab continues the header `last`.
void take_header_line(std::map<std::string, std::string>& headers, std::string& last, std::string_view line);

// True for the status line of a response that is not an interim 1xx one.
bool is_final_status_line(std::string_view line);

}  // namespace kespplugin::http::detail
