// The libcurl driver: an RAII owner of an easy handle and of everything
// the handle points to while a request runs.
#pragma once

#include <curl/curl.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Code that reaches the failure texts and the preflight's rules on texts
// through this header keeps finding them.
#include "kespplugin/http/detail/failure_text.hpp"
#include "kespplugin/http/detail/preflight.hpp"
#include "kespplugin/http/request.hpp"
#include "kespplugin/http/response.hpp"

namespace kespplugin::http::detail {

// Performs exactly one request: it sets the handle's options, performs
// and reads the results. libcurl is set up for the process by the first request (not at
// static initialisation, see openssl_start.hpp); nothing is ever written
// to standard error, and signals are left alone (CURLOPT_NOSIGNAL), so the
// framework's run-time alarm stays the only user of SIGALRM.
//
// The request carries its own proxy (or explicitly none) and no-proxy
// list, so proxy variables of the environment have no effect.
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // The response, or the failure as one line "HTTP request failed: ..."
    // (failure_text.hpp), with the password of any URL it repeats replaced
    // by "***". A request that breaks a rule of the preflight
    // (preflight.hpp, as for a request a caller made) is not sent: the
    // failure is the refusal's text.
    std::variant<HttpResponse, std::string> perform(const Request& request);

    // The same for a request that has passed the preflight already.
    std::variant<HttpResponse, std::string> perform_preflighted(const Request& request);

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

// Takes one header line as libcurl delivers it (with its line end) into
// `headers`. A status line starts a new response and clears the map; a
// line that starts with a blank or tab continues the header `last`.
void take_header_line(std::map<std::string, std::string>& headers, std::string& last, std::string_view line);

// True for the status line of a response that is not an interim 1xx one.
bool is_final_status_line(std::string_view line);

}  // namespace kespplugin::http::detail
