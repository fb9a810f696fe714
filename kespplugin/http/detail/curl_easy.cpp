#include "kespplugin/http/detail/curl_easy.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "kespplugin/http/detail/blanks.hpp"
#include "kespplugin/http/detail/failure_text.hpp"
#include "kespplugin/http/detail/local_files.hpp"
#include "kespplugin/http/detail/openssl_start.hpp"
#include "kespplugin/http/detail/preflight.hpp"
#include "kespplugin/http/detail/tls_reach.hpp"
#include "kespplugin/http/detail/url_host.hpp"
#include "kespplugin/http/query.hpp"

namespace kespplugin::http::detail {

namespace {

// Redirects followed at most when following is asked for.
constexpr long max_redirects = 30;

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

// Sets the options of one handle up to the first failure, which it keeps.
// Typed setters: libcurl reads each option's argument by its own type.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) : handle_(handle) {}
    void set_long(CURLoption option, long value) { set(option, value); }
    void set_size(CURLoption option, curl_off_t value) { set(option, value); }
    void set_text(CURLoption option, const char* value) { set(option, value); }
    void set_pointer(CURLoption option, void* value) { set(option, value); }
    void set_callback(CURLoption option, curl_write_callback callback) { set(option, callback); }
    // A step's own failure (no memory for a list) ends the setting too.
    void fail(CURLcode code) { rc_ = code; }
    [[nodiscard]] CURLcode result() const { return rc_; }

private:
    template <typename T>
    void set(CURLoption option, T value) {
        if (rc_ == CURLE_OK) rc_ = curl_easy_setopt(handle_, option, value);
    }

    CURL* handle_;
    CURLcode rc_ = CURLE_OK;
};

void set_method_and_body(OptionSetter& s, const Request& request) {
    if (request.method == "HEAD")
        s.set_long(CURLOPT_NOBODY, 1L);
    else if (!request.method.empty())
        s.set_text(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        // The size first, so the copy takes exactly these bytes, NUL included.
        s.set_size(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        s.set_text(CURLOPT_COPYPOSTFIELDS, request.body->data());
    }
}

// The request's headers, appended to `list`, which the handle then points to.
void set_headers(OptionSetter& s, const Request& request, curl_slist*& list) {
    // curl_slist_append walks the whole list to its end; linking each new
    // one-item list behind the last keeps many headers linear.
    curl_slist* tail = list;
    while (tail && tail->next) tail = tail->next;
    for (const auto& [name, value] : request.headers) {
        // "Name:" would remove the header; "Name;" sends it with no value.
        std::string line = name;
        if (value.empty())
            line += ';';
        else
            line.append(": ").append(value);
        curl_slist* item = curl_slist_append(nullptr, line.c_str());
        if (!item) return s.fail(CURLE_OUT_OF_MEMORY);
        (tail ? tail->next : list) = item;
        tail = item;
    }
    s.set_pointer(CURLOPT_HTTPHEADER, list);
}

void set_auth_and_proxy(OptionSetter& s, const Request& request) {
    if (request.auth.scheme != AuthScheme::none) {
        s.set_long(
            CURLOPT_HTTPAUTH,
            static_cast<long>(request.auth.scheme == AuthScheme::basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST));
        s.set_text(CURLOPT_USERNAME, request.auth.username.c_str());
        s.set_text(CURLOPT_PASSWORD, request.auth.password.c_str());
    }
    // One proxy for both schemes; "" means none, also none from the
    // environment. An empty no-proxy list sends every host through it.
    s.set_text(CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
    s.set_text(CURLOPT_NOPROXY, "");
}

void set_tls(OptionSetter& s, const Request& request) {
    // One switch for every certificate of the exchange: the target's and
    // that of an HTTPS proxy.
    s.set_long(CURLOPT_SSL_VERIFYPEER, request.ssl_verify ? 1L : 0L);
    s.set_long(CURLOPT_SSL_VERIFYHOST, request.ssl_verify ? 2L : 0L);
    s.set_long(CURLOPT_PROXY_SSL_VERIFYPEER, request.ssl_verify ? 1L : 0L);
    s.set_long(CURLOPT_PROXY_SSL_VERIFYHOST, request.ssl_verify ? 2L : 0L);
    if (request.ca_file && !request.ca_file->empty()) {
        // This file alone, for the server and for an HTTPS proxy.
        s.set_text(CURLOPT_CAINFO, request.ca_file->c_str());
        s.set_text(CURLOPT_CAPATH, nullptr);
        s.set_text(CURLOPT_PROXY_CAINFO, request.ca_file->c_str());
        s.set_text(CURLOPT_PROXY_CAPATH, nullptr);
    }
    if (request.client_cert) {
        s.set_text(CURLOPT_SSLCERT, request.client_cert->c_str());
        s.set_text(CURLOPT_SSLCERTTYPE, "PEM");
        s.set_text(CURLOPT_SSLKEY,
                   request.client_key ? request.client_key->c_str() : request.client_cert->c_str());
        s.set_text(CURLOPT_SSLKEYTYPE, "PEM");
        // An encrypted key then fails instead of OpenSSL asking for its
        // pass phrase on the terminal.
        s.set_text(CURLOPT_KEYPASSWD, "");
    }
}

// Where the connection goes: --connect-to's address (kept in `list`), a
// Unix socket, the IP version.
void set_route(OptionSetter& s, const Request& request, const std::string& url, curl_slist*& list) {
    if (request.connect_to) {
        // Every port of the URL's host goes to the address, also after a
        // redirect to another port of it; other hosts are reached as usual.
        const std::string entry = url_host(url, 0, CURLU_PUNYCODE) + "::" + *request.connect_to + ":";
        curl_slist* appended = curl_slist_append(list, entry.c_str());
        if (!appended) return s.fail(CURLE_OUT_OF_MEMORY);
        list = appended;
        s.set_pointer(CURLOPT_CONNECT_TO, list);
    }
    if (request.unix_socket) s.set_text(CURLOPT_UNIX_SOCKET_PATH, request.unix_socket->c_str());
    s.set_long(CURLOPT_IPRESOLVE, request.ip_version == IpVersion::v4   ? CURL_IPRESOLVE_V4
                                  : request.ip_version == IpVersion::v6 ? CURL_IPRESOLVE_V6
                                                                        : CURL_IPRESOLVE_WHATEVER);
}

}  // namespace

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

bool is_final_status_line(std::string_view line) {
    if (!line.starts_with("HTTP/")) return false;
    const auto space = line.find(' ');
    return space == std::string_view::npos || space + 1 >= line.size() || line[space + 1] != '1';
}

CurlEasy::CurlEasy() = default;

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(header_list_);
    curl_slist_free_all(connect_to_list_);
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
    if (is_final_status_line(std::string_view(data, n))) ++easy.response_.responses;
    take_header_line(easy.response_.headers, easy.last_header_, std::string_view(data, n));
    return n;
}

CURLcode CurlEasy::configure(const Request& request) {
    OptionSetter s(handle_);
    s.set_pointer(CURLOPT_ERRORBUFFER, error_);
    s.set_long(CURLOPT_NOSIGNAL, 1L);
    s.set_long(CURLOPT_VERBOSE, 0L);
    s.set_long(CURLOPT_NOPROGRESS, 1L);
    s.set_text(CURLOPT_PROTOCOLS_STR, "http,https");
    s.set_text(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    s.set_callback(CURLOPT_WRITEFUNCTION, &CurlEasy::on_body);
    s.set_pointer(CURLOPT_WRITEDATA, this);
    s.set_callback(CURLOPT_HEADERFUNCTION, &CurlEasy::on_header);
    s.set_pointer(CURLOPT_HEADERDATA, this);
    // A proxy's answer to CONNECT is none of the server's responses: kept
    // out of the headers and of the responses counted.
    s.set_long(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    s.set_text(CURLOPT_USERAGENT, "kespplugin");

    const std::string url = append_query(request.url, request.params);
    s.set_text(CURLOPT_URL, url.c_str());
    set_method_and_body(s, request);
    set_headers(s, request, header_list_);
    set_auth_and_proxy(s, request);
    set_tls(s, request);
    set_route(s, request, url, connect_to_list_);
    if (request.follow_redirects) {
        s.set_long(CURLOPT_FOLLOWLOCATION, 1L);
        s.set_long(CURLOPT_MAXREDIRS, max_redirects);
    }
    // Whole exchange; 0 and below mean no limit, which libcurl takes as 0
    // only. A longer limit than it takes (--timeout refuses one, a caller's
    // request may hold it) is its longest.
    s.set_long(CURLOPT_TIMEOUT,
               static_cast<long>(request.timeout <= 0 ? 0 : std::min(request.timeout, max_timeout_seconds)));
    return s.result();
}

std::variant<HttpResponse, std::string> CurlEasy::perform(const Request& request) {
    if (auto refusal = preflight(request, std::nullopt)) return std::move(refusal->text);
    return perform_preflighted(request);
}

std::variant<HttpResponse, std::string> CurlEasy::perform_preflighted(const Request& request) {
    auto outcome = perform_unredacted(request);
    if (auto* failure = std::get_if<std::string>(&outcome))
        *failure = shown_failure(std::move(*failure), request);
    return outcome;
}

std::variant<HttpResponse, std::string> CurlEasy::perform_unredacted(const Request& request) {
    // libcurl and OpenSSL start with the first request, which decides how
    // much of OpenSSL it needs.
    CURLcode init = start_curl_and_openssl(can_reach_tls(request));
    if (init == CURLE_OK && !handle_) {
        handle_ = curl_easy_init();
        if (!handle_) init = CURLE_FAILED_INIT;
    }
    if (init != CURLE_OK) return failure_text(init, "");
    CURLcode rc = configure(request);
    if (rc == CURLE_OK) rc = curl_easy_perform(handle_);
    if (rc == CURLE_WRITE_ERROR && body_too_large_) return body_too_large_text();
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response_.status);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &response_.redirect_count);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_HTTP_VERSION, &response_.http_version);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &response_.new_connections);
    // Microseconds, read as integers: the _T variants are exact where the
    // double ones are rounded by libcurl.
    const auto seconds = [&](CURLINFO info, double& out) {
        curl_off_t microseconds = 0;
        if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, info, &microseconds);
        out = static_cast<double>(microseconds) / 1e6;
    };
    seconds(CURLINFO_TOTAL_TIME_T, response_.seconds);
    seconds(CURLINFO_CONNECT_TIME_T, response_.connect_seconds);
    seconds(CURLINFO_STARTTRANSFER_TIME_T, response_.first_byte_seconds);
    char* effective = nullptr;
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &effective);
    if (rc == CURLE_URL_MALFORMAT && error_[0] == '\0') return failure_text(rc, url_problem(request));
    if (rc == CURLE_COULDNT_CONNECT && request.unix_socket)
        return name_files(failure_text(rc, error_), rc, request, socket_failure(*request.unix_socket));
    if (rc != CURLE_OK) return name_files(failure_text(rc, error_), rc, request);
    if (effective) response_.effective_url = effective;
    return std::move(response_);
}

}  // namespace kespplugin::http::detail
