#include "kespplugin/http/detail/failure_text.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kespplugin/http/detail/blanks.hpp"
#include "kespplugin/http/detail/redact.hpp"
#include "kespplugin/http/response.hpp"

namespace kespplugin::http::detail {

namespace {

// True when `text` (one line) names `path` the way libcurl writes a file
// name: in quotes, after "from " and before a comma, or after ": " at the
// end. A name that merely occurs in the text ("server" in "Couldn't
// connect to server", "ca" in "certificate") is no mention of the file.
bool names_path(std::string_view text, const std::string& path) {
    const std::string shown = one_line(path);
    return text.find("'" + shown + "'") != std::string_view::npos ||
           text.find("from " + shown + ",") != std::string_view::npos || text.ends_with(": " + shown);
}

}  // namespace

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string failure_text(CURLcode code, std::string_view detail) {
    std::string text = "HTTP request failed: ";
    const std::string_view description = curl_easy_strerror(code);
    text.append(description);
    detail = trim_blanks(detail);
    // libcurl's detail often ends with the description again ("Failed to
    // connect to h port 1 after 0 ms: Couldn't connect to server"), or
    // begins with it: said once, before the detail.
    const std::string repeat = std::string(": ").append(description);
    if (detail.ends_with(repeat)) detail.remove_suffix(repeat.size());
    if (detail.starts_with(description) && detail.substr(description.size()).starts_with(": "))
        detail.remove_prefix(description.size() + 2);
    detail = trim_blanks(detail);
    if (!detail.empty() && detail != description) text.append(": ").append(detail);
    return one_line(std::move(text));
}

std::string name_files(std::string text, CURLcode code, const Request& request,
                       std::string_view socket_reason) {
    std::vector<std::pair<std::string_view, const std::optional<std::string>*>> named;
    switch (code) {
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PEER_FAILED_VERIFICATION:
            named = {{"CA file", &request.ca_file}};
            break;
        case CURLE_SSL_CERTPROBLEM:
            named = {{"client certificate", &request.client_cert}, {"client key", &request.client_key}};
            break;
        case CURLE_COULDNT_CONNECT:
            named = {{"socket", &request.unix_socket}};
            break;
        default:
            break;
    }
    text = one_line(std::move(text));
    std::string added;
    std::vector<std::string_view> shown;  // the key may be the certificate file
    for (const auto& [what, path] : named) {
        // An empty CA file name stands for the system store, no file.
        if (!*path || (*path)->empty() || names_path(text, **path)) continue;
        if (std::find(shown.begin(), shown.end(), **path) != shown.end()) continue;
        shown.push_back(**path);
        added.append(added.empty() ? " (" : ", ").append(what).append(" ").append(**path);
        if (path == &request.unix_socket && !socket_reason.empty()) added.append(": ").append(socket_reason);
    }
    if (!added.empty()) text.append(added).append(")");
    return one_line(std::move(text));
}

std::string body_too_large_text() {
    return "HTTP request failed: response body exceeds the " + std::to_string(max_body_bytes >> 20) +
           " MiB limit";
}

std::string shown_failure(std::string text, const Request& request) {
    return redact_passwords(std::move(text), request.proxy);
}

}  // namespace kespplugin::http::detail
