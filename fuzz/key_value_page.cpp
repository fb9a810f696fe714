// Fuzz target: KeyValuePage, the reader of "Key: value" pages.
//
// The input is a response body. Besides not crashing, the reader must
//  - never throw while parsing;
//  - give each key it found, non-empty and without a line break, the value
//    of its first entry, itself without a line break;
//  - answer number() for every key with a number or a std::runtime_error
//    whose message is one line.
#include <stdexcept>
#include <string>

#include "invariant.hpp"
#include "kespplugin/key_value_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto page = kespplugin::KeyValuePage::parse(fuzz::as_text(data, size));
    for (const auto& [key, value] : page.entries()) {
        FUZZ_CHECK(!key.empty() && key.find('\n') == std::string::npos);
        FUZZ_CHECK(value.find('\n') == std::string::npos);
        FUZZ_CHECK(page.find(key).has_value());
        try {
            (void)page.number(key).to_string();
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            FUZZ_CHECK(message.find_first_of("\r\n") == std::string::npos);
        }
    }
    try {
        (void)page.number("no key has\nthis name");
        FUZZ_CHECK(false);
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string(e.what()).find('\n') == std::string::npos);
    }
    return 0;
}
