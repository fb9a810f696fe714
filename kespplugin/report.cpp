#include "kespplugin/report.hpp"

#include <algorithm>
#include <array>

#include "kespplugin/detail/plain_ascii.hpp"
#include "kespplugin/given.hpp"
#include "kespplugin/state.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

// Sort key of a long-output line: the state its first word names, or 99.
int sort_key(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto d = decode_utf8(line, pos);
        if (!is_white_space(d.code_point)) break;
        pos += d.length;
    }
    std::size_t end = pos;
    while (end < line.size()) {
        const auto d = decode_utf8(line, end);
        if (is_white_space(d.code_point)) break;
        end += d.length;
    }
    int code = 0;
    return state_from_name(line.substr(pos, end - pos), code) ? code : 99;
}

// Bytes that start something a report line must not carry through: "|",
// the control characters of ASCII (C0, the tab included, and DEL; the line breaks
// among them become blanks), and the lead bytes of U+0080 to U+009F (C2
// 80..9F: the C1 controls, with U+0085, a line break) and of U+2028/U+2029
// (E2 80 A8/A9). A lead byte is never a continuation byte, so these pairs
// and triples cannot be the middle of another character.
constexpr std::array<bool, 256> special_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
    table['|'] = table[0x7F] = true;
    table[0xC2] = table[0xE2] = true;
    return table;
}();

// The ASCII line breaks: LF, CR, VT, FF and the separators U+001C to U+001E.
constexpr bool is_ascii_line_break(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E);
}

// Appends `bytes` as \xHH each, as a refused text is shown (shown_text, text.hpp).
void append_escaped(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        out.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0x0F]);
    }
}

// Appends `text` with each line break as a blank, every other control
// character (the tab too) as \xHH for each of its bytes, so that no
// terminal or web page that shows the report acts on it, and, with
// `bars`, each "|" as U+00A6.
void append_line_text(std::string& out, std::string_view text, bool bars = true) {
    std::size_t copied = 0;
    for (std::size_t i = detail::plain_ascii_prefix(text); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!special_bytes[c] || (c == '|' && !bars)) continue;
        std::size_t length = 1;
        bool blank = c != '|' && is_ascii_line_break(c);
        if (c == 0xC2) {
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (next < 0x80 || next > 0x9F) continue;
            length = 2;
            blank = next == 0x85;
        } else if (c == 0xE2) {
            if (text.substr(i, 3) != "\xE2\x80\xA8" && text.substr(i, 3) != "\xE2\x80\xA9") continue;
            length = 3;
            blank = true;
        }
        out.append(text.substr(copied, i - copied));
        if (c == '|')
            out.append("\xC2\xA6");
        else if (blank)
            out.push_back(' ');
        else
            append_escaped(out, text.substr(i, length));
        i += length - 1;
        copied = i + 1;
    }
    out.append(text.substr(copied));
}

}  // namespace

int evaluate_exitcode(const std::vector<int>& exitcodes) {
    return exitcodes.empty() ? STATE_OK : *std::max_element(exitcodes.begin(), exitcodes.end());
}

void sort_longoutput(std::vector<std::string>& lines) {
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(lines.size());
    for (auto& line : lines) keyed.emplace_back(sort_key(line), std::move(line));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(keyed[i].second);
}

std::string render_report(int state, const std::optional<std::string>& output,
                          const std::vector<std::string>& longoutput,
                          const std::vector<std::string>& perfdata) {
    std::size_t size = 16 + (output ? output->size() : 0);
    for (const auto& item : perfdata) size += item.size() + 1;
    for (const auto& line : longoutput) size += line.size() + 1;
    std::string report;
    report.reserve(size);  // one allocation; a replaced "|" may add a byte or two
    report.append(state_name(state)).append(" - ");
    if (is_given(output)) append_line_text(report, *output);
    if (!perfdata.empty()) {
        report.append(" | ");
        for (std::size_t i = 0; i < perfdata.size(); ++i) {
            if (i) report.push_back(' ');
            append_line_text(report, perfdata[i], false);
        }
    }
    report.push_back('\n');
    for (const auto& line : longoutput) {
        append_line_text(report, line);
        report.push_back('\n');
    }
    return report;
}

std::string metric_summary(const std::vector<MetricOutcome>& metrics) {
    int worst = STATE_OK;
    for (const auto& m : metrics) worst = std::max(worst, m.state);
    std::string summary;
    for (const auto& m : metrics) {
        if (m.state != worst) continue;
        if (!summary.empty()) summary.append(", ");
        summary.append(m.label).append(" is ").append(m.value);
        // An UNKNOWN value's text says why (GenericPlugin::add_metric).
        if (m.state == STATE_OK || m.state == STATE_UNKNOWN) continue;
        const bool inside = m.range.starts_with('@');
        summary.append(inside ? " (inside range " : " (outside range ")
            .append(std::string_view(m.range).substr(inside ? 1 : 0))
            .append(")");
    }
    return summary;
}

}  // namespace kespplugin
