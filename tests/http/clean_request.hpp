// A request that breaks no rule and would go nowhere (port 9 discards),
// with a header, a proxy and a password for the cases to spoil.
#pragma once

#include "kespplugin/http/request.hpp"

namespace kesp_test {

inline kespplugin::http::Request clean_request() {
    kespplugin::http::Request r;
    r.url = "http://127.0.0.1:9/status";
    r.method = "GET";
    r.headers = {{"X-A", "1"}};
    r.proxy = "http://127.0.0.1:9";
    r.auth = {kespplugin::http::AuthScheme::basic, "user", "secret"};
    return r;
}

}  // namespace kesp_test
