// The host names of URLs as libcurl reads them, international ones
// included, and a refused host name as a failure text shows it.
#pragma once

#include <string>
#include <string_view>

namespace kespplugin::http::detail {

// A refused host name as the report shows it: on one line, control
// characters and Unicode's line breaks (U+0085, U+2028, ...) as \xHH for
// each of their bytes, and a password before an '@' hidden.
std::string shown_host(std::string_view host);

// The host part of `url` as libcurl's parser reads it (`parse_flags`,
// CURLU_*) and writes it (`host_flags`: CURLU_PUNYCODE gives an
// international name in its ASCII form, as libcurl compares it with a
// connect-to entry); empty when the URL does not parse (libcurl then
// reports the problem itself).
std::string url_host(const std::string& url, unsigned int parse_flags, unsigned int host_flags = 0);

// True when `host` holds a byte outside ASCII: an international domain
// name, which goes on the wire only in its ASCII (punycode) form.
bool is_international(std::string_view host);

// True when the libcurl the program runs with converts international
// names to that form (a build without IDN support, the lean build's,
// would send them as raw UTF-8).
bool curl_converts_idn();

}  // namespace kespplugin::http::detail
