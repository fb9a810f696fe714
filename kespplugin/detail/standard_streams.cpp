#include "kespplugin/detail/standard_streams.hpp"

#include <cstdio>
#include <ostream>

// The C++ library's std::cout, std::cerr, std::clog and
// std::ios_base::sync_with_stdio, reached through weak references under
// their linker names. Naming them directly (or including <iostream>)
// would link the whole stream machinery of the statically linked C++
// library into every check, with its start-up cost (about 2,300 more
// relocations, 0.07 M instructions a run), where most checks never write
// to a C++ stream. A weak reference links nothing: it resolves where the
// program has the objects anyway (it writes to them, or links the C++
// library dynamically) and is null where it has not, and then there is
// nothing to flush.
extern std::ostream kesp_std_cout __asm__("_ZSt4cout") __attribute__((weak));
extern std::ostream kesp_std_cerr __asm__("_ZSt4cerr") __attribute__((weak));
extern std::ostream kesp_std_clog __asm__("_ZSt4clog") __attribute__((weak));
extern bool kesp_std_sync_with_stdio(bool) __asm__("_ZNSt8ios_base15sync_with_stdioEb") __attribute__((weak));

namespace kespplugin::detail {

void flush_standard_streams() noexcept {
    // Only unsynchronised streams keep a buffer of their own, and only a
    // program that unsynchronised them is sure to have had them built
    // (sync_with_stdio(false) builds them); with `true` the call only
    // tells the current setting. A synchronised stream writes through to
    // stdio, which the C streams' flush below covers.
    if (&kesp_std_sync_with_stdio != nullptr && !kesp_std_sync_with_stdio(true)) {
        for (std::ostream* stream : {&kesp_std_cout, &kesp_std_cerr, &kesp_std_clog}) {
            // The buffer's own sync, not ostream::flush: that one is a
            // library function again, and would link what the weak
            // references leave out. A buffer that fails or throws has
            // nowhere else to go; the report comes all the same.
            if (stream == nullptr) continue;
            try {
                if (std::streambuf* buffer = stream->rdbuf()) (void)buffer->pubsync();
            } catch (...) {
                // passed over, as a stream that fails
            }
        }
    }
    (void)std::fflush(nullptr);
}

}  // namespace kespplugin::detail
