#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

bool is_ascii_white_space(unsigned char c) { return c < 0x80 && is_white_space(c); }

}  // namespace

Decoded decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t cp;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {invalid_code_point, 1};
    }
    if (text.size() - pos < length) return {invalid_code_point, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {invalid_code_point, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {invalid_code_point, 1};
    return {cp, length};
}

bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The start is found by decoding forward. For the end, trailing ASCII
// bytes are enough in the common case: an ASCII byte is always a code
// point of its own, never part of a multi-byte sequence, so when the last
// byte that is not ASCII white space is ASCII, the text ends right after
// it. Only when that byte is not ASCII is the rest decoded forward. This
// keeps the cost independent of the body's size.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto d = decode_utf8(text, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    if (begin == text.size()) return {};
    std::size_t last = text.size();
    while (last > begin && is_ascii_white_space(static_cast<unsigned char>(text[last - 1]))) --last;
    if (static_cast<unsigned char>(text[last - 1]) < 0x80) return text.substr(begin, last - begin);
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const auto d = decode_utf8(text, pos);
        if (!is_white_space(d.code_point)) end = pos + d.length;
        pos += d.length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace kespplugin
