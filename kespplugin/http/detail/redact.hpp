// Credentials out of the report: a failure text that repeats a URL (the
// proxy, a redirect target) goes to dashboards and notifications, so its
// user part (user name and password) is replaced by "***".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kespplugin::http::detail {

// `url` with its user part ("scheme://USER:PASSWORD@host", also without
// the scheme, a user name alone too) replaced by "***". The user part starts after
// the scheme's "://" (a scheme is a letter, then letters, digits, '+', '-'
// and '.': "u:p://w@h" has none, and its user part is "u:p://w") and ends
// at the last '@' of the text: of an odd URL, rather too much is hidden
// than too little. A URL without '@' is returned unchanged.
std::string redacted_url(std::string_view url);

// The user part of `url` as redacted_url finds it (user name and
// password, without the '@'), as a sub-view of `url`; empty when it has
// none. The secret part of --proxy (ArgSpec::secret).
std::string_view url_userinfo(std::string_view url);

// `text` with every occurrence of `proxy` replaced by its redacted form
// (also of `proxy` with its CR and LF turned into blanks, as a one-line
// failure text repeats it: the password may hold any character), its
// user part followed by '@' wherever else it stands, and the user part
// of every other "scheme://user:password@" in it replaced by "***" (the
// user part then ends at the last '@' before a quote, white space, '/',
// '?' or '#').
std::string redact_passwords(std::string text, const std::optional<std::string>& proxy);

}  // namespace kespplugin::http::detail
