/*
 * Percent-encodes text as form data and adds encoded key=value pairs to a URL's query, ahead of
 * any fragment. append_query runs form_encode over every key and value.
 */
#include "kespplugin/http/query.hpp"

namespace kespplugin::http {

std::string form_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The cast to unsigned char keeps bytes above 0x7F positive, so c >> 4 stays in 8..15 and
        // indexes hex within range.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one: byte 0x2F becomes "%2F".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string append_query(std::string_view url, const Params& params) {
    if (params.empty()) return std::string(url);
    // With no '#', find gives npos and substr keeps the whole URL.
    const std::size_t fragment = url.find('#');
    const std::string_view before = url.substr(0, fragment);
    std::string out(before);
    const std::size_t question = before.find('?');
    if (question == std::string_view::npos)
        out.push_back('?');
    else if (question + 1 < before.size() && before.back() != '&')
        out.push_back('&');
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out.push_back('&');
        out.append(form_encode(params[i].first)).push_back('=');
        out.append(form_encode(params[i].second));
    }
    if (fragment != std::string_view::npos) out.append(url.substr(fragment));
    return out;
}

}  // namespace kespplugin::http
