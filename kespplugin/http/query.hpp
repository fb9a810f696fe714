// Query parameters in application/x-www-form-urlencoded form, appended to
// a URL's query.
#pragma once

#include <string>
#include <string_view>

#include "kespplugin/http/params.hpp"

namespace kespplugin::http {

// Form encoding: ASCII letters, digits and "-._~" stay, a space becomes
// '+', every other byte becomes %XX (upper-case hex).
std::string form_encode(std::string_view text);

// `url` with "key=value" pairs (form-encoded, in map order, joined by '&')
// added to its query: before a fragment ('#'), after an existing query
// with a '&' unless that query is empty or already ends in '&'. Without
// parameters the URL is returned unchanged.
std::string append_query(std::string_view url, const Params& params);

}  // namespace kespplugin::http
