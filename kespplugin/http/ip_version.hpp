// Which addresses a host name may resolve to for a connection.
#pragma once

namespace kespplugin::http {

// any: whatever the name resolves to; v4, v6: IPv4 or IPv6 addresses only
// (libcurl's CURLOPT_IPRESOLVE), as check_http's -4 and -6. An address of
// the other kind given as the host then cannot be reached.
enum class IpVersion { any, v4, v6 };

}  // namespace kespplugin::http
