// What may stand where a host name or address is asked for (-H,
// --servername): the name goes into the URL, so a character that ends the
// host part there would send the request elsewhere or with credentials.
#pragma once

#include <string_view>

namespace kespplugin::http {

// False when `text` holds '@', '/', '?', '#', '\', white space (Unicode's
// included) or a control character (C0, DEL, C1); true for everything
// else: host names (international ones too), IPv4 addresses and IPv6
// addresses with or without brackets and with a zone ("fe80::1%eth0").
// Whether such a name exists is for the resolver to say.
bool is_host_name_or_address(std::string_view text);

}  // namespace kespplugin::http
