#include "kespplugin/http/curl_easy.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "kespplugin/http/local_files.hpp"
#include "kespplugin/http/query.hpp"
#include "kespplugin/http/redact.hpp"
#include "kespplugin/http/tls_reach.hpp"

namespace kespplugin::http::detail {

namespace {

// Redirects followed at most when following is asked for.
constexpr long max_redirects = 30;

// OpenSSL runs each part of its initialisation once per process, and a
// NO_ flag marks a part as done without doing it: set before
// curl_global_init, these make libcurl's own OPENSSL_init_ssl call skip
// the configuration file, the error strings and the cipher and digest name
// tables, which only TLS needs. Digest authentication still hashes: the
// default provider loads on first use, as it does without a configuration.
constexpr std::uint64_t without_tls_parts = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                                            OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                                            OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;

// What a TLS connection needs of the parts left out, for a process that
// started without them: the configuration file (the system's crypto
// policy), read as OpenSSL reads it, and the digests by name, which
// certificate verification looks up. The cipher names serve only
// encrypted PEM keys, which the wrapper refuses anyway; the error strings
// cannot be loaded after the fact, so TLS failures show OpenSSL's codes.
void add_tls_parts() {
    OPENSSL_load_builtin_modules();
    CONF_modules_load_file_ex(
        nullptr, nullptr, nullptr,
        CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE | CONF_MFLAGS_IGNORE_RETURN_CODES);
    ERR_clear_error();
    // clang-format off
    const EVP_MD* const digests[] = {
#ifndef OPENSSL_NO_MD4
        EVP_md4(),
#endif
#ifndef OPENSSL_NO_MD5
        EVP_md5(), EVP_md5_sha1(),
#endif
#ifndef OPENSSL_NO_BLAKE2
        EVP_blake2b512(), EVP_blake2s256(),
#endif
#ifndef OPENSSL_NO_MDC2
        EVP_mdc2(),
#endif
#ifndef OPENSSL_NO_RMD160
        EVP_ripemd160(),
#endif
#ifndef OPENSSL_NO_WHIRLPOOL
        EVP_whirlpool(),
#endif
#ifndef OPENSSL_NO_SM3
        EVP_sm3(),
#endif
        EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha512_224(), EVP_sha512_256(),
        EVP_sha3_224(), EVP_sha3_256(), EVP_sha3_384(), EVP_sha3_512(), EVP_shake128(), EVP_shake256(),
    };
    // clang-format on
    for (const EVP_MD* digest : digests) EVP_add_digest(digest);
}

// Sets libcurl up for the process on the first call; `tls` says whether
// the request at hand can reach TLS. When the first request cannot, OpenSSL
// starts without its TLS parts, and a later request that can gets them
// added (add_tls_parts) before its first TLS connection.
CURLcode global_init(bool tls) {
    static std::mutex mutex;
    static bool started = false;
    static bool without_tls_parts_yet = false;
    static CURLcode result = CURLE_OK;
    const std::lock_guard lock(mutex);
    if (!started) {
        started = true;
        without_tls_parts_yet = !tls && OPENSSL_init_ssl(without_tls_parts, nullptr) == 1;
        result = curl_global_init(CURL_GLOBAL_DEFAULT);
    } else if (tls && without_tls_parts_yet && result == CURLE_OK) {
        without_tls_parts_yet = false;
        add_tls_parts();
    }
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

// CR and LF become spaces: a report line stays one line, whatever a path holds.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// The host part of `url` as libcurl's parser reads it (`parse_flags`) and
// writes it (`host_flags`: CURLU_PUNYCODE gives an international name in
// its ASCII form, as libcurl compares it with a connect-to entry); empty
// when the URL does not parse (libcurl then reports the problem itself).
std::string url_host(const std::string& url, unsigned int parse_flags, unsigned int host_flags = 0) {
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

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// True when `host` holds a byte outside ASCII: an international domain
// name, which goes on the wire only in its ASCII (punycode) form.
bool is_international(std::string_view host) {
    for (const char c : host)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// A libcurl built without IDN support (the lean build's) would send an
// international host name as raw UTF-8, to a proxy even, instead of its
// ASCII form: such a request is refused before it is made.
std::optional<std::string> idn_refusal(const Request& request) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && (info->features & CURL_VERSION_IDN)) return std::nullopt;
    const auto refuse = [](std::string_view what, const std::string& host) {
        return "HTTP request failed: the " + std::string(what) + " " + host +
               " is an international domain name, and this build's libcurl has no IDN support to convert it";
    };
    const std::string host = url_host(append_query(request.url, request.params), 0);
    if (is_international(host)) return refuse("host name", host);
    if (request.proxy && !request.proxy->empty()) {
        const std::string proxy = url_host(*request.proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
        if (is_international(proxy)) return refuse("proxy host name", proxy);
    }
    return std::nullopt;
}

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
    const std::pair<const std::optional<std::string>*, std::string_view> files[] = {
        {&request.connect_to, "address"},    {&request.unix_socket, "socket"},
        {&request.ca_file, "CA file"},       {&request.client_cert, "client certificate"},
        {&request.client_key, "client key"},
    };
    for (const auto& [text, field] : files)
        if (*text && nul(**text)) return field;
    return std::nullopt;
}

std::optional<std::string> header_with_line_break(const Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (!has_line_break(name) && !has_line_break(value)) continue;
        std::string shown;
        for (const char c : name) {
            if (c == '\r')
                shown += "\\r";
            else if (c == '\n')
                shown += "\\n";
            else
                shown += c;
        }
        return shown;
    }
    return std::nullopt;
}

std::optional<std::string_view> text_with_line_break(const Request& request) {
    if (has_line_break(request.method)) return "method";
    if (request.auth.scheme == AuthScheme::digest && has_line_break(request.auth.username))
        return "user name";
    return std::nullopt;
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

std::string failure_text(CURLcode code, std::string_view detail) {
    std::string text = "HTTP request failed: ";
    const std::string_view description = curl_easy_strerror(code);
    text.append(description);
    detail = trim_blanks(detail);
    if (!detail.empty() && detail != description) text.append(": ").append(detail);
    return one_line(std::move(text));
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
    // A proxy's answer to CONNECT is none of the server's responses: kept
    // out of the headers and of the responses counted.
    set_long(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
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

    // curl_slist_append walks the whole list to its end; linking each new
    // one-item list behind the last keeps many headers linear.
    curl_slist* tail = header_list_;
    while (tail && tail->next) tail = tail->next;
    for (const auto& [name, value] : request.headers) {
        // "Name:" would remove the header; "Name;" sends it with no value.
        std::string line = name;
        if (value.empty())
            line += ';';
        else
            line.append(": ").append(value);
        curl_slist* item = curl_slist_append(nullptr, line.c_str());
        if (!item) return CURLE_OUT_OF_MEMORY;
        (tail ? tail->next : header_list_) = item;
        tail = item;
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

    // One switch for every certificate of the exchange: the target's and
    // that of an HTTPS proxy.
    set_long(CURLOPT_SSL_VERIFYPEER, request.ssl_verify ? 1L : 0L);
    set_long(CURLOPT_SSL_VERIFYHOST, request.ssl_verify ? 2L : 0L);
    set_long(CURLOPT_PROXY_SSL_VERIFYPEER, request.ssl_verify ? 1L : 0L);
    set_long(CURLOPT_PROXY_SSL_VERIFYHOST, request.ssl_verify ? 2L : 0L);

    if (request.connect_to) {
        // Every port of the URL's host goes to the address, also after a
        // redirect to another port of it; other hosts are reached as usual.
        const std::string entry = url_host(url, 0, CURLU_PUNYCODE) + "::" + *request.connect_to + ":";
        curl_slist* list = curl_slist_append(connect_to_list_, entry.c_str());
        if (!list) return CURLE_OUT_OF_MEMORY;
        connect_to_list_ = list;
        set_pointer(CURLOPT_CONNECT_TO, connect_to_list_);
    }
    if (request.unix_socket) set_text(CURLOPT_UNIX_SOCKET_PATH, request.unix_socket->c_str());
    if (request.ca_file && !request.ca_file->empty()) {
        // This file alone, for the server and for an HTTPS proxy.
        set_text(CURLOPT_CAINFO, request.ca_file->c_str());
        set_text(CURLOPT_CAPATH, nullptr);
        set_text(CURLOPT_PROXY_CAINFO, request.ca_file->c_str());
        set_text(CURLOPT_PROXY_CAPATH, nullptr);
    }
    if (request.client_cert) {
        set_text(CURLOPT_SSLCERT, request.client_cert->c_str());
        set_text(CURLOPT_SSLCERTTYPE, "PEM");
        set_text(CURLOPT_SSLKEY,
                 request.client_key ? request.client_key->c_str() : request.client_cert->c_str());
        set_text(CURLOPT_SSLKEYTYPE, "PEM");
        // An encrypted key then fails instead of OpenSSL asking for its
        // pass phrase on the terminal.
        set_text(CURLOPT_KEYPASSWD, "");
    }

    if (request.follow_redirects) {
        set_long(CURLOPT_FOLLOWLOCATION, 1L);
        set_long(CURLOPT_MAXREDIRS, max_redirects);
    }
    // Whole exchange; 0 and below go to libcurl as they are.
    set_long(CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
    return rc;
}

std::variant<HttpResponse, std::string> CurlEasy::perform(const Request& request) {
    // A failure text may repeat the proxy or a redirect target, with a
    // password in it.
    auto outcome = perform_unredacted(request);
    if (auto* failure = std::get_if<std::string>(&outcome))
        *failure = redact_passwords(std::move(*failure), request.proxy);
    return outcome;
}

std::variant<HttpResponse, std::string> CurlEasy::perform_unredacted(const Request& request) {
    // libcurl and OpenSSL start with the first request, which decides how
    // much of OpenSSL it needs.
    CURLcode init = global_init(can_reach_tls(request));
    if (init == CURLE_OK && !handle_) {
        handle_ = curl_easy_init();
        if (!handle_) init = CURLE_FAILED_INIT;
    }
    if (init != CURLE_OK) return failure_text(init, "");
    // libcurl takes these as C strings and would silently cut them at the
    // NUL, sending the request somewhere else or with other settings.
    if (const auto field = text_with_nul(request))
        return "HTTP request failed: the " + std::string(*field) + " contains a NUL byte";
    // libcurl writes header lines as they are: a line break inside one
    // would end it early and send the rest as headers of their own.
    if (const auto name = header_with_line_break(request))
        return "HTTP request failed: the header '" + *name + "' contains a line break (CR or LF)";
    // The same for the method, written into the request line, and a Digest
    // user name, written into the Authorization header; neither is shown.
    if (const auto field = text_with_line_break(request))
        return "HTTP request failed: the " + std::string(*field) + " contains a line break (CR or LF)";
    if (request.client_key && !request.client_cert)
        return one_line("HTTP request failed: client key " + *request.client_key +
                        " given without a client certificate");
    // A CA or a certificate that no TLS of the request could use would be
    // ignored without a word.
    if (!can_reach_tls(request) && (request.ca_file || request.client_cert))
        return std::string(
            "HTTP request failed: a CA file or client certificate needs an https:// URL or proxy");
    // Before any connection: a file that cannot serve, or that would block
    // the run when opened.
    if (auto problem = unusable_file(request)) return one_line("HTTP request failed: " + *problem);
    if (auto refusal = idn_refusal(request)) return std::move(*refusal);
    CURLcode rc = configure(request);
    if (rc == CURLE_OK) rc = curl_easy_perform(handle_);
    if (rc == CURLE_WRITE_ERROR && body_too_large_)
        return "HTTP request failed: response body exceeds the " + std::to_string(max_body_bytes >> 20) +
               " MiB limit";
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response_.status);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &response_.redirect_count);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_HTTP_VERSION, &response_.http_version);
    if (rc == CURLE_OK) rc = curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &response_.new_connections);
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
