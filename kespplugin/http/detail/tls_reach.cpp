#include "kespplugin/http/detail/tls_reach.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kespplugin::http::detail {

namespace {

// The scheme of `url` in lower case as libcurl reads a URL or a proxy
// setting; nothing when it does not parse.
std::optional<std::string> curl_scheme(const std::string& url) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return std::nullopt;
    std::string lower(scheme);
    curl_free(scheme);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// True when `url` starts with `scheme` ("http://", "https://") in any
// letter case.
bool has_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

// The scheme of `url` as libcurl reads it. A text that starts with
// "http://" or "https://" (in any letter case) has that scheme whether the
// parser takes it or not, which saves the parse on every run where the
// URL is the one built from -H, -p and --ssl.
std::optional<std::string> scheme_of(const std::string& url) {
    for (const std::string_view plain : {"http", "https"})
        if (has_scheme(url, std::string(plain) + "://")) return std::string(plain);
    return curl_scheme(url);
}

}  // namespace

bool can_reach_tls(const Request& request) {
    if (request.follow_redirects) return true;
    // What the parser refuses (an empty host, say) never connects; its
    // scheme is then read from the text as it is written.
    const auto url = scheme_of(request.url);
    if (url ? *url != "http" : !has_scheme(request.url, "http://")) return true;
    // An empty proxy setting is no proxy.
    if (!request.proxy || request.proxy->empty()) return false;
    const auto proxy = scheme_of(*request.proxy);
    return proxy ? *proxy == "https" : has_scheme(*request.proxy, "https://");
}

}  // namespace kespplugin::http::detail
