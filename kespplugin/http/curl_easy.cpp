#include "kespplugin/http/curl_easy.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "kespplugin/http/query.hpp"

namespace kespplugin::http::detail {

namespace {

// Redirects followed at most when following is asked for.
constexpr long max_redirects = 30;

CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What libcurl's URL parser has against the request's URL, for the
// failures where the easy handle says no more than "malformed".
std::string url_problem(const Request& request) {
    CURLU* url = curl_url();
    if (!url) return {};
    const CURLUcode code =
        curl_url_set(url, CURLUPART_URL, append_query(request.url, request.params).c_str(), 0);
    curl_url_cleanup(url);
    return code == CURLUE_OK ? std::string() : std::string(curl_url_strerror(code));
}

}  // namespace

std::optional<std::string_view> text_with_nul(const Request& request) {
    const auto nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    if (nul(request.url)) return "URL";
    if (nul(request.method)) return "method";
    for (const auto& [name, value] : request.headers)
        if (nul(name) || nul(value)) return "header";
    if (request.auth.scheme != AuthScheme::none) {
        if (nul(request.auth.username)) return "user name";
        if (nul(request.auth.password)) return "password";
    }
    if (request.proxy && nul(*request.proxy)) return "proxy";
    return std::nullopt;
}

std::string failure_text(CURLcode code, std::string_view detail) {
    std::string text = "HTTP request failed: ";
    const std::string_view description = curl_easy_strerror(code);
    text.append(description);
    detail = trim_blanks(detail);
    if (!detail.empty() && detail != description) text.append(": ").append(detail);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

void take_header_line(std::map<std::string, std::string>& headers, std::string& last, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        headers.clear();
        last.clear();
        return;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        const auto more = trim_blanks(line);
        auto it = headers.find(last);
        if (it != headers.end() && !more.empty()) {
            if (!it->second.empty()) it->second.push_back(' ');
            it->second.append(more);
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        last.clear();
        return;
    }
    last = lower_ascii(line.substr(0, colon));
    headers[last] = std::string(trim_blanks(line.substr(colon + 1)));
}

CurlEasy::CurlEasy() {
    init_ = global_init();
    if (init_ != CURLE_OK) return;
    handle_ = curl_easy_init();
    if (!handle_) init_ = CURLE_FAILED_INIT;
}

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(header_list_);
}

std::size_t CurlEasy::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& easy = *static_cast<CurlEasy*>(self);
    const std::size_t n = size * count;
    std::string& body = easy.response_.body;
    if (n > max_body_bytes - body.size()) {
        easy.body_too_large_ = true;
        return 0;  // anything but n makes libcurl abort with CURLE_WRITE_ERROR
    }
    if (body.empty()) {
        // Room for the announced length at once, within the limit: a large
        // body then takes its size in memory instead of up to twice that
        // while the string grows by doubling. Only a hint; the length
        // itself is never trusted.
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy.handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && static_cast<std::uint64_t>(length) <= max_body_bytes)
            body.reserve(static_cast<std::size_t>(length));
    }
    body.append(data, n);
    return n;
}

std::size_t CurlEasy::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& easy = *static_cast<CurlEasy*>(self);
    const std::size_t n = size * count;
    take_header_line(easy.response_.headers, easy.last_header_, std::string_view(data, n));
    return n;
}

CURLcode CurlEasy::configure(const Request& request) {
    CURL* h = handle_;
    CURLcode rc = CURLE_OK;
    // Typed setters: libcurl reads each option's argument by its own type.
    const auto set_long = [&](CURLoption option, long value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    const auto set_text = [&](CURLoption option, const char* value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    const auto set_pointer = [&](CURLoption option, void* value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };

    set_pointer(CURLOPT_ERRORBUFFER, error_);
    set_long(CURLOPT_NOSIGNAL, 1L);
    set_long(CURLOPT_VERBOSE, 0L);
    set_long(CURLOPT_NOPROGRESS, 1L);
    set_text(CURLOPT_PROTOCOLS_STR, "http,https");
    set_text(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlEasy::on_body);
    set_pointer(CURLOPT_WRITEDATA, this);
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlEasy::on_header);
    set_pointer(CURLOPT_HEADERDATA, this);
    set_text(CURLOPT_USERAGENT, "kespplugin");

    const std::string url = append_query(request.url, request.params);
    set_text(CURLOPT_URL, url.c_str());

    if (request.method == "HEAD")
        set_long(CURLOPT_NOBODY, 1L);
    else if (!request.method.empty())
        set_text(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        // The size first, so the copy takes exactly these bytes, NUL included.
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(request.body->size()));
        set_text(CURLOPT_COPYPOSTFIELDS, request.body->data());
    }

    for (const auto& [name, value] : request.headers) {
        // "Name:" would remove the header; "Name;" sends it with no value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        curl_slist* grown = curl_slist_append(header_list_, line.c_str());
        if (!grown) return CURLE_OUT_OF_MEMORY;
        header_list_ = grown;
    }
    set_pointer(CURLOPT_HTTPHEADER, header_list_);

    if (request.auth.scheme != AuthScheme::none) {
        set_long(
            CURLOPT_HTTPAUTH,
            static_cast<long>(request.auth.scheme == AuthScheme::basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST));
        set_text(CURLOPT_USERNAME, request.auth.username.c_str());
        set_text(CURLOPT_PASSWORD, request.auth.password.c_str());
    }

    // One proxy for both schemes; "" means none, also none from the
    // environment. An empty no-proxy list sends every host through it.
    set_text(CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
    set_text(CURLOPT_NOPROXY, "");

    set_long(CURLOPT_SSL_VERIFYPEER, request.ssl_verify ? 1L : 0L);
    set_long(CURLOPT_SSL_VERIFYHOST, request.ssl_verify ? 2L : 0L);

    if (request.follow_redirects) {
        set_long(CURLOPT_FOLLOWLOCATION, 1L);
        set_long(CURLOPT_MAXREDIRS, max_redirects);
    }
    // Whole exchange; 0 and below go to libcurl as they are.
    set_long(CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
    return rc;
}

std::variant<HttpResponse, std::string> CurlEasy::perform(const Request& request) {
    if (init_ != CURLE_OK) return failure_text(init_, "");
    // libcurl takes these as C strings and would silently cut them at the
    // NUL, sending the request somewhere else or with other settings.
    if (const auto field = text_with_nul(request))
        return "HTTP request failed: the " + std::string(*field) + " contains a NUL byte";
    CURLcode rc = configure(request);
    if (rc == CURLE_OK) rc = curl_easy_perform(handle_);
    if (rc == CURLE_WRITE_ERROR && body_too_large_)
        return "HTTP request failed: response body exceeds the " + std::to_string(max_body_bytes >> 20) +
               " MiB limit";
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response_.status);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &response_.redirect_count);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_HTTP_VERSION, &response_.http_version);
    char* effective = nullptr;
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &effective);
    if (rc == CURLE_URL_MALFORMAT && error_[0] == '\0') return failure_text(rc, url_problem(request));
    if (rc != CURLE_OK) return failure_text(rc, error_);
    if (effective) response_.effective_url = effective;
    return std::move(response_);
}

}  // namespace kespplugin::http::detail
