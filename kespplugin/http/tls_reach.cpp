#include "kespplugin/http/tls_reach.hpp"

#include <string_view>

namespace kespplugin::http::detail {

namespace {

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

}  // namespace

bool can_reach_tls(const Request& request) {
    return request.follow_redirects || !has_scheme(request.url, "http://") ||
           (request.proxy && has_scheme(*request.proxy, "https://"));
}

}  // namespace kespplugin::http::detail
