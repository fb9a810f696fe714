#include "kespplugin/http/detail/url_host.hpp"

#include <curl/curl.h>

#include "kespplugin/http/detail/redact.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin::http::detail {

std::string shown_host(std::string_view host) { return kespplugin::shown_text(redacted_url(host)); }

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

}  // namespace kespplugin::http::detail
