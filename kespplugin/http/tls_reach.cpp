#include "kespplugin/http/tls_reach.hpp"

#include <string_view>

namespace kespplugin::http::detail {

namespace {

bool starts_with_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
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
    return starts_with_https(request.url) || (request.proxy && starts_with_https(*request.proxy)) ||
           request.follow_redirects;
}

}  // namespace kespplugin::http::detail
