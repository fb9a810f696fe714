// HttpPlugin: the base of checks that read one resource over HTTP(S).
//
// It replaces GenericPlugin's option set with the HTTP options, turns them
// and a check's overrides into one request (see request.hpp), performs it
// through libcurl and hands back status code and body. A request that
// fails ends the run with state UNKNOWN and "HTTP request failed: ...".
//
// libcurl and OpenSSL start with the process's first request. One that
// cannot reach TLS (http:// URL, no proxy or a plain HTTP one, redirects
// not followed) starts OpenSSL without its configuration file, error
// strings and name tables. A later request that can reach TLS gets the
// configuration file (the system's crypto policy) and the digest names
// added before it connects, but its TLS failures show OpenSSL's error
// codes instead of their texts.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "kespplugin/generic.hpp"
#include "kespplugin/http/call_overrides.hpp"
#include "kespplugin/http/params.hpp"
#include "kespplugin/http/request.hpp"
#include "kespplugin/http/response.hpp"

namespace kespplugin::http {

class HttpPlugin : public GenericPlugin {
public:
    explicit HttpPlugin(std::string shortname = "PluginSkeleton", std::string version = "0.1",
                        std::string usage = {}, std::string description = {});

    // Installs the HTTP options (-H, -p, --ssl, --path, --method, ...,
    // -w, -c), instead of GenericPlugin's set.
    void add_default_arguments() override;

    // Adds, at the end of the options added so far, --password-env NAME
    // (the password is the value of environment variable NAME) and
    // --password-file FILE (the password is the first line of FILE,
    // without its line end), which keep the password out of the process
    // list. Both yield abbreviations (ArgSpec::yields_abbreviations), so
    // --pass still selects --password. Giving more than one of --password,
    // --password-env and --password-file is a usage error ("argument
    // --password-env: not allowed with argument --password", exit status
    // 2). The request's password, unless a caller passes one, is read
    // from the source given once, before the first request is made: an
    // unset or empty variable, or a file that is no regular file, cannot
    // be read, is empty or has an empty first line, ends the run with one
    // UNKNOWN line that names the variable or file (never its content).
    // The file is opened (without blocking) and read only when it is a
    // regular file: a FIFO or device is never opened and never holds the
    // run.
    void add_password_source_arguments();

    // Adds, at the end of the options added so far, -4/--use-ipv4 and
    // -6/--use-ipv6: every request of http_call and http_call_response then
    // resolves the host name (or the proxy's) to IPv4 or IPv6 addresses
    // alone (IpVersion::v4, v6) unless the caller passes an ip_version of
    // its own. Both yield abbreviations (ArgSpec::yields_abbreviations).
    // Giving both is a usage error ("argument -6/--use-ipv6: not allowed
    // with argument -4/--use-ipv4", exit status 2).
    void add_ip_version_arguments();

    // Builds the request from the overrides and the parsed options,
    // performs it and returns (status code, body bytes). Call after
    // parse_args. Does not return when the request fails, nor when it
    // cannot be made. Before anything else, none of a host name (-H), a
    // server name (--servername) and a socket (--socket), from the
    // overrides or the options, ends the run UNKNOWN with "no host name
    // given (-H)"; then the password source is read. A CA file or client
    // certificate in a request that cannot reach TLS (no https URL or
    // proxy as libcurl reads their schemes; no redirects followed) is a
    // usage error (exit status 2, "argument --ca-file: needs --ssl or an
    // https:// proxy" on standard error); a host or server name that is no
    // host name or address (see host_name.hpp) ends the run UNKNOWN
    // before any connection.
    std::pair<long, std::string> http_call(const CallOverrides& overrides = {});

    // The same request, with the whole response (headers, what the
    // exchange cost the server, ...).
    HttpResponse http_call_response(const CallOverrides& overrides = {});

    // Performs exactly this request (no option reaches it, neither the
    // host rule above). Does not return when it fails; a CA file or client
    // certificate that it cannot use (see above) is such a failure.
    HttpResponse http_request(const Request& request);

protected:
    // Refuses more than one password source (see
    // add_password_source_arguments), then -4 with -6 (see
    // add_ip_version_arguments).
    void check_parsed_args() override;

private:
    // The password of --password-env or --password-file, read on first
    // use; nothing when neither is given. Ends the run UNKNOWN when the
    // source gives none.
    const std::optional<std::string>& source_password();
    // The IP version -4 or -6 asks for; nothing when neither is given or
    // add_ip_version_arguments was not called.
    std::optional<IpVersion> option_ip_version() const;

    bool password_sources_ = false;                              // add_password_source_arguments was called
    bool ip_version_arguments_ = false;                          // add_ip_version_arguments was called
    std::optional<std::optional<std::string>> source_password_;  // once read
};

}  // namespace kespplugin::http
