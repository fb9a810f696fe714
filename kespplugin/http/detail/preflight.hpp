// The rules a request must pass before it is sent, each in one place: a
// request in, nothing (it may be sent), a usage error or a run-time error
// out. The rules, in the order they are tried:
//   - a CA file, client certificate or client key in a request that no
//     TLS could use (tls_reach.hpp) would be ignored without a word;
//   - a host or server name that is no host name or address
//     (kespplugin/http/host_name.hpp) would make another host of the URL, or credentials;
//   - a NUL byte in a text that libcurl takes as a C string would cut it;
//   - a CR or LF in a header, the method or a Digest user name would split
//     the line it is written into on the wire;
//   - a client key needs a client certificate;
//   - -4 or -6 with an address of the other family to connect to (the
//     host, or the proxy) cannot connect;
//   - a CA file, client certificate or client key that is no readable
//     regular file (local_files.hpp) cannot serve, and opening a FIFO or a
//     device could block the run;
//   - an international host name needs a libcurl that converts it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kespplugin/http/detail/local_files.hpp"
#include "kespplugin/http/detail/url_host.hpp"
#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// The host name (-H), the server name (--servername) and the socket
// (--socket) as build_request resolves them from the overrides and the
// options. The request does not show them all: over a socket or through a
// proxy -H leaves no trace in it.
struct HostNames {
    std::optional<std::string> hostname;
    std::optional<std::string> servername;
    std::optional<std::string> socket;
};

HostNames host_names(const Args& args, const CallOverrides& overrides);

// True when none of the host name, the server name (which the connection
// then goes to) and the socket is given: the request has nobody to ask.
bool names_nobody(const HostNames& names);

// Why a request is not sent.
struct Refusal {
    enum class Kind {
        usage,     // a fault of the command line: the run ends as the option
                   // parser ends it, "PROG: error: TEXT" and exit status 2
        run_time,  // the run ends UNKNOWN with TEXT, "HTTP request failed: ..."
    };
    Kind kind = Kind::run_time;
    std::string text;
    bool operator==(const Refusal&) const = default;
};

// What the preflight asks of the world outside the request. The defaults
// look at the file system and at the libcurl the program runs with; tests
// put in their own.
struct Surroundings {
    std::optional<std::string> (*unusable_file)(const Request&) = &detail::unusable_file;
    bool (*converts_idn)() = &curl_converts_idn;
};

// The first rule that `request` breaks, or nothing. `names` are the host
// and server name of a request built from the options (build_request);
// absent for a request a caller made itself, which has no command line to
// blame. Built from the options, a TLS file that no TLS could use is a
// usage error and comes first, and a refused host name is next; from a
// caller, the TLS file is a run-time error that comes after the texts and
// the client key are checked. Every run-time text but the host name's is
// shown as shown_failure shows it; the host name as shown_host does.
std::optional<Refusal> preflight(const Request& request, const std::optional<HostNames>& names,
                                 const Surroundings& surroundings = {});

// The option ("--ca-file", "--client-cert", "--client-key") of the first
// TLS file that `request` names though no TLS of it could use.
std::optional<std::string_view> tls_option_without_tls(const Request& request);

// The first of the names that is given and is no host name or address.
std::optional<std::string> refused_name(const HostNames& names);

// The first text of `request` that libcurl would take as a C string and
// that holds a NUL byte ("URL", "method", "header", "user name",
// "password", "proxy", "address", "socket", "CA file", "client
// certificate", "client key"). The body and the query parameters are sent
// with their length or encoded, so NUL is data.
std::optional<std::string_view> text_with_nul(const Request& request);

// The name of the first header whose name or value holds a CR or LF byte,
// with each CR and LF in it shown as "\r" and "\n": the line break would
// split the header on the wire.
std::optional<std::string> header_with_line_break(const Request& request);

// The refusal of a request limited to one IP version (-4, -6) whose
// connection goes to a literal address of the other: the proxy's when
// there is one, else the -H address of a --servername request, else the
// URL's host. libcurl would say no more than "Couldn't connect to server".
// Nothing for a host name, which may have addresses of either family.
std::optional<std::string> address_of_other_family(const Request& request);

// "method" when the method holds a CR or LF byte, else "user name" when a
// Digest user name does: libcurl writes both into the request as they are
// (a Basic one goes encoded).
std::optional<std::string_view> text_with_line_break(const Request& request);

}  // namespace kespplugin::http::detail
