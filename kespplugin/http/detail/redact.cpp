#include "kespplugin/http/detail/redact.hpp"

namespace kespplugin::http::detail {

namespace {

constexpr std::string_view hidden = "***";

// `userinfo` as shown: all of it is "***", a user name alone too (a
// token), as --proxy's whole user part is wiped from the process list.
std::string redacted_userinfo(std::string_view userinfo) {
    return std::string(userinfo.empty() ? "" : hidden);
}

// True for a character that ends a URL's authority inside a longer text.
bool ends_authority(char c) {
    return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == ' ' || c == '\t' || c == '\r' ||
           c == '\n';
}

// Where the user part of `url` may start: after the scheme's "://", or
// at 0 when the text before the first "://" is no scheme. A scheme is a
// letter, then letters, digits, '+', '-' and '.' (RFC 3986): "u:p://w@h"
// has none, and its user part is "u:p://w".
std::size_t authority_start(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) return 0;
    const std::string_view scheme = url.substr(0, separator);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme.front())) return 0;
    for (const char c : scheme)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    return separator + 3;
}

}  // namespace

std::string_view url_userinfo(std::string_view url) {
    const std::size_t start = authority_start(url);
    const auto at = url.rfind('@');
    if (at == std::string_view::npos || at < start) return url.substr(url.size());
    return url.substr(start, at - start);
}

std::string redacted_url(std::string_view url) {
    const std::string_view userinfo = url_userinfo(url);
    if (userinfo.empty()) return std::string(url);
    const auto start = static_cast<std::size_t>(userinfo.data() - url.data());
    return std::string(url.substr(0, start))
        .append(redacted_userinfo(userinfo))
        .append(url.substr(start + userinfo.size()));
}

std::string redact_passwords(std::string text, const std::optional<std::string>& proxy) {
    if (proxy && !proxy->empty()) {
        // The proxy as given, and as a one-line failure text repeats it:
        // with its line breaks turned into blanks. Either form may hold
        // characters that end an authority in the scan below.
        std::string one_line = *proxy;
        for (char& c : one_line)
            if (c == '\r' || c == '\n') c = ' ';
        for (const std::string& form : {*proxy, one_line}) {
            const std::string shown = redacted_url(form);
            if (shown == form) continue;
            for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + shown.size()))
                text.replace(at, form.size(), shown);
            // Its user part wherever else it stands before an '@', as in the
            // proxy written with a scheme libcurl guessed for it.
            const std::string_view userinfo = url_userinfo(form);
            const std::string part = std::string(userinfo).append("@");
            const std::string hidden_part = redacted_userinfo(userinfo).append("@");
            for (auto at = text.find(part); at != std::string::npos;
                 at = text.find(part, at + hidden_part.size()))
                text.replace(at, part.size(), hidden_part);
        }
    }
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (auto separator = text.find("://"); separator != std::string::npos;
         separator = text.find("://", separator + 3)) {
        const std::size_t start = separator + 3;
        if (start < done) continue;
        std::size_t end = start;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        const auto at = std::string_view(text).substr(start, end - start).rfind('@');
        if (at == std::string_view::npos) continue;
        out.append(text, done, start - done);
        out.append(redacted_userinfo(std::string_view(text).substr(start, at)));
        done = start + at;
    }
    out.append(text, done, std::string::npos);
    return out;
}

}  // namespace kespplugin::http::detail
