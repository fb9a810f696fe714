#include "kespplugin/http/host_name.hpp"

#include "kespplugin/text.hpp"

namespace kespplugin::http {

bool is_host_name_or_address(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [c, length] = decode_utf8(text, pos);
        pos += length;
        if (c == '@' || c == '/' || c == '?' || c == '#' || c == '\\') return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        if (is_white_space(c)) return false;
    }
    return true;
}

}  // namespace kespplugin::http
