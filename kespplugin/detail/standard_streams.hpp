// Flushing the standard streams at the end of a run, without making every
// check pay for the C++ stream objects at start-up.
#pragma once

namespace kespplugin::detail {

// Flushes std::cout, std::cerr and std::clog where they keep a buffer of
// their own (after std::ios_base::sync_with_stdio(false)), then every C
// stream, which holds what the C++ streams received while synchronised
// with stdio (the default). A stream that fails or throws is passed over.
void flush_standard_streams() noexcept;

}  // namespace kespplugin::detail
