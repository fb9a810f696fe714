// Fuzz target: the NGINX status page parser.
//
// The input is a response body. Besides not crashing, the parser must
//  - give the same counters for a page it accepted when the page is
//    rewritten in NGINX's own layout, when white space surrounds the body
//    and when its line feeds become CR LF;
//  - read back exactly the counters of a well-formed page built from
//    numbers taken from the input, whatever line breaks, word separators
//    and signs the page uses.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>

#include "invariant.hpp"
#include "nginx_status/status_page.hpp"

namespace {

std::string canonical_page(const NginxStatus& s) {
    return "Active connections: " + std::to_string(s.active_connections) + " \n" +
           "server accepts handled requests\n" + " " + std::to_string(s.accepts) + " " +
           std::to_string(s.handled) + " " + std::to_string(s.requests) + " \n" +
           "Reading: " + std::to_string(s.connections_reading) +
           " Writing: " + std::to_string(s.connections_writing) +
           " Waiting: " + std::to_string(s.connections_waiting) + " \n";
}

std::string with_crlf(std::string_view body) {
    std::string out;
    for (const char c : body) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// A page in NGINX's layout, with separators and signs picked by the input.
std::string varied_page(const NginxStatus& s, FuzzedDataProvider& in) {
    static constexpr std::array<std::string_view, 7> breaks{"\n",   "\r\n",     "\r",          "\x0b",
                                                            "\x0c", "\xc2\x85", "\xe2\x80\xa8"};
    static constexpr std::array<std::string_view, 6> blanks{" ",        "\t",           "  ",
                                                            "\xc2\xa0", "\xe3\x80\x80", " \x1f "};
    const auto brk = [&] { return std::string(in.PickValueInArray(breaks)); };
    const auto sep = [&] { return std::string(in.PickValueInArray(blanks)); };
    const auto num = [&](std::int64_t v) {
        return (v >= 0 && in.ConsumeBool() ? "+" : "") + std::to_string(v);
    };
    std::string page = in.ConsumeBool() ? sep() + brk() : "";
    page += "Active" + sep() + "connections:" + sep() + num(s.active_connections) + sep() + brk();
    page += "server accepts handled requests" + brk();
    page += sep() + num(s.accepts) + sep() + num(s.handled) + sep() + num(s.requests) + sep() + brk();
    page += "Reading:" + sep() + num(s.connections_reading) + sep() + "Writing:" + sep() +
            num(s.connections_writing) + sep() + "Waiting:" + sep() + num(s.connections_waiting) + sep();
    if (in.ConsumeBool()) page += brk() + sep();
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);

    const auto status = parse_nginx_status_page(body);
    if (status) {
        FUZZ_CHECK(parse_nginx_status_page(canonical_page(*status)) == status);
        FUZZ_CHECK(parse_nginx_status_page(" \t\n" + std::string(body) + "\r\n \n") == status);
    }
    if (body.find('\r') == std::string_view::npos)
        FUZZ_CHECK(parse_nginx_status_page(with_crlf(body)) == status);

    FuzzedDataProvider in(data, size);
    NginxStatus chosen;
    for (const auto& counter : nginx_counters) chosen.*counter.value = in.ConsumeIntegral<std::int64_t>();
    FUZZ_CHECK(parse_nginx_status_page(varied_page(chosen, in)) == chosen);
    return 0;
}
