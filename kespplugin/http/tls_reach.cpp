#include "kespplugin/http/tls_reach.hpp"

#include <string_view>

namespace kespplugin::http::detail {

namespace {

// True when `url` starts with "http://" in any letter case.
bool is_plain_http(std::string_view url) {
    constexpr std::string_view prefix = "http://";
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool can_reach_tls(const Request& request) {
    if (request.follow_redirects || !is_plain_http(request.url)) return true;
    if (!request.proxy || request.proxy->empty()) return false;
    const std::string_view proxy = *request.proxy;
    return proxy.find("://") != std::string_view::npos && !is_plain_http(proxy);
}

}  // namespace kespplugin::http::detail
