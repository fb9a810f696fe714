# Rewrites the check's --help text into the shape help2man reads: the
# usage paragraph (a first line "usage: ..." and its indented
# continuation lines) becomes one "Usage: ..." line, which help2man turns
# into the SYNOPSIS, and the "options:" heading becomes "Options:", which
# it turns into the OPTIONS section. Everything else passes unchanged.
NR == 1 && sub(/^usage:/, "Usage:") { usage = $0; next }
usage != "" && /^ / { sub(/^ +/, " "); usage = usage $0; next }
usage != "" { print usage; usage = "" }
/^options:$/ { $0 = "Options:" }
{ print }
END { if (usage != "") print usage }
