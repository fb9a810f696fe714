// Text checks on PCRE2. Kept in a translation unit of its own so that a
// check which never matches text does not link the regular-expression
// library at all.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>

#include "kespplugin/generic.hpp"

namespace kespplugin {

namespace {

// Bounds on backtracking, so that a pathological pattern ends with an
// error instead of running for ever.
constexpr uint32_t match_limit = 1'000'000;
constexpr uint32_t depth_limit = 10'000;

struct CodeDeleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};

}  // namespace

int GenericPlugin::check_text(std::string_view text, std::string_view pattern, bool regex) const {
    // Without regex the pattern is tied to the start and the end of the
    // text by bare anchors: no group is put around it.
    const std::string full = regex ? std::string(pattern) : "\\A" + std::string(pattern) + "\\z";
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(full.data()), full.size(), 0, &error, &offset, nullptr));
    if (!code) return STATE_UNKNOWN;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    if (!data || !context) return STATE_UNKNOWN;
    pcre2_set_match_limit(context.get(), match_limit);
    pcre2_set_depth_limit(context.get(), depth_limit);
    const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), context.get());
    if (rc >= 0) return STATE_OK;
    if (rc == PCRE2_ERROR_NOMATCH) return STATE_CRITICAL;
    return STATE_UNKNOWN;
}

int GenericPlugin::append_string_check(std::string_view text, std::string_view pattern, bool regex) {
    return append_threshold_numeric_state(check_text(text, pattern, regex));
}

}  // namespace kespplugin
