// Text from the command line or a server as a report line shows it.
#pragma once

#include <string>
#include <string_view>

namespace kespplugin::detail {

// `text` on one line: control characters (C0, DEL, C1) and Unicode's line
// breaks (U+0085, U+2028, ...) written as \xHH for each of their bytes,
// everything else as it is. A refused value quoted in a report cannot
// start a line of its own.
std::string shown_text(std::string_view text);

}  // namespace kespplugin::detail
