/*
 * Shows a text on one line: every byte of each decoded control character or line break is written
 * as \xHH, and everything else is copied unchanged.
 */
#include "kespplugin/text.hpp"

namespace kespplugin {

std::string shown_text(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [c, length] = decode_utf8(text, pos);
        // An invalid byte decodes above 0x9F and is no line break, so it is copied as it is.
        const bool escaped = c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_line_break(c);
        for (const char ch : text.substr(pos, length)) {
            const auto byte = static_cast<unsigned char>(ch);
            if (escaped)
                shown.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0x0F]);
            else
                shown.push_back(ch);
        }
        pos += length;
    }
    return shown;
}

}  // namespace kespplugin
