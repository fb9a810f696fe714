#include "kespplugin/http/host_name.hpp"

#include <curl/curl.h>

#include "kespplugin/detail/shown_text.hpp"
#include "kespplugin/detail/unicode.hpp"
#include "kespplugin/http/redact.hpp"

namespace kespplugin::http {

bool is_host_name_or_address(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [c, length] = kespplugin::detail::decode_utf8(text, pos);
        pos += length;
        if (c == '@' || c == '/' || c == '?' || c == '#' || c == '\\') return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        if (kespplugin::detail::is_white_space(c)) return false;
    }
    return true;
}

namespace detail {

std::string shown_host(std::string_view host) { return kespplugin::detail::shown_text(redacted_url(host)); }

std::string url_host(const std::string& url, unsigned int parse_flags, unsigned int host_flags) {
    CURLU* handle = curl_url();
    if (!handle) return {};
    std::string host;
    char* part = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), parse_flags) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &part, host_flags) == CURLUE_OK && part)
        host = part;
    curl_free(part);
    curl_url_cleanup(handle);
    return host;
}

bool is_international(std::string_view host) {
    for (const char c : host)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool curl_converts_idn() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_IDN);
}

}  // namespace detail

}  // namespace kespplugin::http
