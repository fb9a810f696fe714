#include "nginx_status/status_page.hpp"

#include <charconv>

#include "kespplugin/text.hpp"

namespace {

using kespplugin::decode_utf8;
using kespplugin::is_line_break;
using kespplugin::is_white_space;
using kespplugin::trim_white_space;

// Hands out the lines of a text one by one; CR LF is one break. An empty
// text has no lines.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text), more_(!text.empty()) {}

    std::optional<std::string_view> next() {
        if (!more_) return std::nullopt;
        const std::size_t begin = pos_;
        while (pos_ < text_.size()) {
            const auto d = decode_utf8(text_, pos_);
            if (is_line_break(d.code_point)) {
                const std::size_t end = pos_;
                pos_ += d.length;
                if (d.code_point == U'\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                return text_.substr(begin, end - begin);
            }
            pos_ += d.length;
        }
        more_ = false;
        return text_.substr(begin);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool more_;
};

// Hands out the words of a line: longest runs of non-white-space.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}

    std::optional<std::string_view> next() {
        while (pos_ < line_.size()) {
            const auto d = decode_utf8(line_, pos_);
            if (!is_white_space(d.code_point)) break;
            pos_ += d.length;
        }
        if (pos_ == line_.size()) return std::nullopt;
        const std::size_t begin = pos_;
        while (pos_ < line_.size()) {
            const auto d = decode_utf8(line_, pos_);
            if (is_white_space(d.code_point)) break;
            pos_ += d.length;
        }
        return line_.substr(begin, pos_ - begin);
    }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// An optional sign and one or more ASCII digits, within the signed 64-bit
// range. Every byte of a word that is not ASCII fails the digit test, so
// other scripts' digits and invalid bytes are refused here.
std::optional<std::int64_t> to_integer(std::optional<std::string_view> word) {
    if (!word || word->empty()) return std::nullopt;
    const bool signed_ = word->front() == '+' || word->front() == '-';
    const std::string_view digits = word->substr(signed_ ? 1 : 0);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars reads a '-' itself but refuses a '+'.
    const std::string_view text = word->front() == '-' ? *word : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The n-th word (1-based) still to come, skipping the ones before it.
std::optional<std::string_view> word_at(Words& words, int n) {
    std::optional<std::string_view> word;
    for (int i = 0; i < n; ++i)
        if (!(word = words.next())) return std::nullopt;
    return word;
}

}  // namespace

std::optional<NginxStatus> parse_nginx_status_page(std::string_view body) {
    Lines lines(trim_white_space(body));
    const auto line1 = lines.next();
    const auto line2 = lines.next();
    const auto line3 = lines.next();
    const auto line4 = lines.next();
    if (!line1 || !line2 || !line3 || !line4) return std::nullopt;

    Words first(*line1);
    std::optional<std::string_view> last;
    while (auto word = first.next()) last = word;

    Words third(*line3);
    const auto accepts = to_integer(third.next());
    const auto handled = to_integer(third.next());
    const auto requests = to_integer(third.next());
    if (third.next()) return std::nullopt;

    Words fourth(*line4);
    const auto reading = to_integer(word_at(fourth, 2));
    const auto writing = to_integer(word_at(fourth, 2));
    const auto waiting = to_integer(word_at(fourth, 2));

    const auto active = to_integer(last);
    if (!active || !reading || !writing || !waiting || !accepts || !handled || !requests) return std::nullopt;
    return NginxStatus{*active, *reading, *writing, *waiting, *accepts, *handled, *requests};
}
