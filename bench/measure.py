"""Measures the check, the floor and curl against a running NGINX and prints
the table of bench/run. Started by bench/run, which builds the programs and
starts and stops NGINX; exits 1 when a target is missed (with --quick only
when the check loads a library it must not: the ratios are not judged).

A run given the last result (--last-perfdata with a plain run's
performance data, --last-check a minute before the benchmark) is timed and
counted in the same rounds as the plain run on the status page: it fetches
once as well, so it must cost no more than the plain run's target ratio.
So is a run that writes the time its page arrived (--sample-time): its
instructions at most 1.05 times a plain run's.

The CPU time (user and system) of a --rates 2 run, which waits two
seconds between its two fetches, is compared with a plain run's: the wait
must cost no processor time.

With --lean-build, the status page is also fetched in the same interleaved
rounds by the lean build's check and floor (static minimal libcurl) and by
monitoring-plugins' check_http, and a second table sets the lean check
against check_http; then callgrind shows, for the lean check and
check_http over HTTP, where the instructions go: by shared object and by
function.

Wall time comes from hyperfine, in rounds: every round is one hyperfine
invocation with all commands of a group, in reversed order every other
round, so that drift of the shared machine spreads over all of them; the
median is taken over the runs of all rounds. Instructions are callgrind's
totals, peak memory the "Maximum resident set size" of /usr/bin/time -v
(median of a few runs, interleaved as well).
"""

import argparse
import json
import os
import re
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

KIB = 1024
MIB = 1024 * KIB

# Targets for the stub status page.
TIME_RATIO = 1.05
INSTRUCTION_RATIO = 1.05
RSS_ALLOWANCE_KIB = 1024
# A run with the last result, against a plain run: wall time and instructions.
LAST_RATIO = 1.05
# A run that writes the sample_time item, against a plain run: instructions.
SAMPLE_RATIO = 1.05
# A --rates 2 run makes two requests where a plain run makes one.
RATES_CPU_RATIO = 2.0
# Targets of the lean build's check against check_http, status page.
LEAN_TIME_RATIO = {"http": 1.15, "https": 1.05}
LEAN_INSTRUCTION_RATIO = {"http": 1.1, "https": 1.05}
CHECK_HTTP = "/usr/lib/nagios/plugins/check_http"


class Settings:
    def __init__(self, quick):
        self.quick = quick
        # (rounds, runs per round, warmup) for hyperfine
        self.status_timing = (2, 15, 3) if quick else (20, 25, 3)
        self.padded_timing = (2, 5, 1) if quick else (8, 10, 2)
        self.status_callgrind = 1 if quick else 3
        self.rss_runs = 1 if quick else 5
        self.cpu_runs = 3 if quick else 10


def run_quiet(argv, timeout=120):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)


class Target:
    """One program fetching one page over one protocol."""

    def __init__(self, program, page, proto, argv):
        self.program, self.page, self.proto, self.argv = program, page, proto, argv
        self.name = f"{program} {page} {proto}"
        self.times = []
        self.instructions = []
        self.rss = []

    def median_ms(self):
        return statistics.median(self.times) * 1000

    def median_instructions(self):
        return statistics.median(self.instructions)

    def median_rss(self):
        return statistics.median(self.rss)


def make_targets(args, pages):
    check = os.path.join(args.build, "check_kesp_nginx_status")
    floor = os.path.join(args.build, "bench", "bench_floor")
    groups = {}
    for page, path, size in pages:
        group = []
        for proto, port in (("http", args.http_port), ("https", args.https_port)):
            url = f"{proto}://127.0.0.1:{port}{path}"
            check_argv = [check, "-H", "127.0.0.1", "-p", str(port), "--path", path]
            if proto == "https":
                check_argv.append("--ssl")
            curl_argv = ["curl", "-s", url] + (["-k"] if proto == "https" else [])
            group += [Target("check", page, proto, check_argv),
                      Target("floor", page, proto, [floor, url]),
                      Target("curl", page, proto, curl_argv)]
            if args.lean_build and size is None:
                lean_check = os.path.join(args.lean_build, "check_kesp_nginx_status")
                lean_floor = os.path.join(args.lean_build, "bench", "bench_floor")
                check_http = [CHECK_HTTP, "-H", "127.0.0.1", "-p", str(port), "-u", path]
                if proto == "https":
                    check_http.append("-S")
                group += [Target("lean", page, proto, [lean_check] + check_argv[1:]),
                          Target("leanfloor", page, proto, [lean_floor, url]),
                          Target("check_http", page, proto, check_http)]
        groups[page] = group
    return groups


def add_last_result_targets(group):
    """Adds to the status page's group, for each protocol, the check given
    a plain run's performance data as the last result, a minute old: the
    run then reports rates."""
    last_check = str(int(time.time()) - 60)
    for t in [t for t in group if t.program == "check"]:
        result = run_quiet(t.argv)
        perfdata = result.stdout.decode(errors="replace").split("\n", 1)[0].partition(" | ")[2]
        if result.returncode != 0 or "requests=" not in perfdata:
            sys.exit(f"bench: {t.name} gave no performance data: {result.stdout[:200]!r}")
        group.append(Target("last", t.page, t.proto,
                            t.argv + ["--last-perfdata=" + perfdata, "--last-check=" + last_check]))
        group.append(Target("sample", t.page, t.proto, t.argv + ["--sample-time"]))


def sanity(group, size):
    """Every program fetches the page and the check reads it: the floor and
    curl print the same body, of the expected size, and the check says OK."""
    bodies = {}
    for t in group:
        result = run_quiet(t.argv)
        if result.returncode != 0:
            sys.exit(f"bench: {t.name} exited {result.returncode}: {result.stdout[:200]!r} {result.stderr[:200]!r}")
        if t.program in ("check", "lean", "last", "sample"):
            if not result.stdout.startswith(b"OK - NGINX statistics."):
                sys.exit(f"bench: {t.name} did not read the page: {result.stdout[:200]!r}")
            if t.program == "last" and b" requests_per_second=" not in result.stdout:
                sys.exit(f"bench: {t.name} reported no rates: {result.stdout[:400]!r}")
            if t.program == "sample" and b" sample_time=" not in result.stdout:
                sys.exit(f"bench: {t.name} wrote no sample_time: {result.stdout[:400]!r}")
        elif t.program == "check_http":
            if not result.stdout.startswith(b"HTTP OK:"):
                sys.exit(f"bench: {t.name} did not fetch the page: {result.stdout[:200]!r}")
        else:
            bodies[(t.program, t.proto)] = result.stdout
    for body in bodies.values():
        if size is not None and len(body) != size:
            sys.exit(f"bench: a page of {len(body)} bytes where {size} were expected")
        if size is None and not body.startswith(b"Active connections:"):
            sys.exit(f"bench: no status page: {body[:200]!r}")


def time_group(group, rounds, runs, warmup):
    with tempfile.TemporaryDirectory() as folder:
        for r in range(rounds):
            order = group if r % 2 == 0 else list(reversed(group))
            export = os.path.join(folder, f"round{r}.json")
            argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                    "--export-json", export]
            for t in order:
                argv += ["-n", t.name, shlex.join(t.argv)]
            result = run_quiet(argv, timeout=600)
            if result.returncode != 0:
                sys.exit("bench: hyperfine failed: " + result.stderr.decode(errors="replace")[-2000:])
            with open(export) as f:
                by_name = {res["command"]: res["times"] for res in json.load(f)["results"]}
            for t in group:
                t.times += by_name[t.name]


def count_instructions(group, repeats):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        for _ in range(repeats):
            for t in group:
                result = run_quiet(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + t.argv,
                                   timeout=600)
                match = re.search(rb"Collected : (\d+)", result.stderr)
                if result.returncode != 0 or not match:
                    sys.exit(f"bench: callgrind of {t.name} failed: " + result.stderr.decode(errors="replace")[-2000:])
                t.instructions.append(int(match.group(1)))


def measure_rss(group, repeats):
    for _ in range(repeats):
        for t in group:
            result = run_quiet(["/usr/bin/time", "-v"] + t.argv)
            match = re.findall(rb"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
            if result.returncode != 0 or not match:
                sys.exit(f"bench: /usr/bin/time of {t.name} failed: " + result.stderr.decode(errors="replace"))
            t.rss.append(int(match[-1]))


def cpu_seconds(argv):
    """User plus system time of one run of argv, from the rusage of the
    children this process has waited for (one at a time here)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = run_quiet(argv)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0 or not result.stdout.startswith(b"OK - NGINX statistics."):
        sys.exit(f"bench: {' '.join(argv)} exited {result.returncode}: {result.stdout[:200]!r}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def measure_rates_cpu(check_argv, runs):
    """Median CPU seconds of plain runs and of --rates 2 runs, interleaved."""
    plain, rates = [], []
    for _ in range(runs):
        plain.append(cpu_seconds(check_argv))
        rates.append(cpu_seconds(check_argv + ["--rates", "2"]))
    return statistics.median(plain), statistics.median(rates)


def libraries(path):
    result = run_quiet(["ldd", path])
    return [line.split()[0] for line in result.stdout.decode().splitlines() if line.strip()]


def lean_table(group):
    """The status page side by side: both builds' checks and floors and
    check_http, each against check_http; returns the missed lean targets."""
    missed = []
    print()
    print("status page side by side, against monitoring-plugins' check_http (same interleaved rounds):")
    header = (f"  {'proto':<5} {'program':<10} {'median ms':>10} {'instructions':>14} {'peak RSS KiB':>13}"
              f"   {'/check_http: time':>17} {'instr':>6} {'RSS':>6}")
    print(header)
    print("  " + "-" * (len(header) - 2))
    for proto in ("http", "https"):
        row = {t.program: t for t in group if t.proto == proto}
        base = row["check_http"]
        for program in ("check", "floor", "lean", "leanfloor", "check_http"):
            t = row[program]
            print(f"  {proto:<5} {program:<10} {t.median_ms():>10.2f} {t.median_instructions():>14,.0f}"
                  f" {t.median_rss():>13.0f}   {t.median_ms() / base.median_ms():>17.3f}"
                  f" {t.median_instructions() / base.median_instructions():>6.3f}"
                  f" {t.median_rss() / base.median_rss():>6.3f}")
        ratio = row["lean"].median_ms() / base.median_ms()
        if ratio > LEAN_TIME_RATIO[proto]:
            missed.append(f"{proto}: the lean check's wall time is {ratio:.3f} x check_http's "
                          f"(at most {LEAN_TIME_RATIO[proto]})")
        ratio = row["lean"].median_instructions() / base.median_instructions()
        if ratio > LEAN_INSTRUCTION_RATIO[proto]:
            missed.append(f"{proto}: the lean check's instructions are {ratio:.3f} x check_http's "
                          f"(at most {LEAN_INSTRUCTION_RATIO[proto]})")
    return missed


def profile(argv):
    """One callgrind run of argv: (total, self cost by shared object, self
    cost by function, inclusive cost by function), read from callgrind's
    output file. Self cost is what a function's own cost lines hold; a
    call's cost line (after calls=) is the callee's and counts only to the
    caller's inclusive cost."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        result = run_quiet(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, timeout=600)
        if result.returncode != 0:
            sys.exit("bench: callgrind failed: " + result.stderr.decode(errors="replace")[-2000:])
        with open(out, errors="replace") as f:
            lines = f.read().splitlines()
    names = {"ob": {}, "fn": {}}

    def name(kind, value):
        # Name compression: "(id) name" defines an id, "(id)" refers to it.
        match = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not match:
            return value
        if match.group(2) is not None:
            names[kind][match.group(1)] = match.group(2)
        return names[kind].get(match.group(1), value)

    by_object, by_function, inclusive = {}, {}, {}
    obj = fn = None
    call_cost_next = False
    for line in lines:
        if line.startswith("ob="):
            obj = os.path.basename(name("ob", line[3:]))
        elif line.startswith("fn="):
            fn = name("fn", line[3:])
        elif line.startswith("cob="):
            name("ob", line[4:])
        elif line.startswith("cfn="):
            name("fn", line[4:])
        elif line.startswith("calls="):
            call_cost_next = True
        elif line[:1].isdigit() or line[:1] in "+-*":
            fields = line.split()
            cost = int(fields[1]) if len(fields) > 1 else 0
            inclusive[fn] = inclusive.get(fn, 0) + cost
            if not call_cost_next:
                by_object[obj] = by_object.get(obj, 0) + cost
                by_function[(obj, fn)] = by_function.get((obj, fn), 0) + cost
            call_cost_next = False
    return sum(by_object.values()), by_object, by_function, inclusive


# The frames whose inclusive cost says what the start of libcurl and OpenSSL costs.
INCLUSIVE_FRAMES = ("curl_global_init", "OPENSSL_init_ssl", "OPENSSL_init_crypto")


def where_it_goes(group):
    """Where the instructions of the lean check and of check_http go over
    HTTP: self cost by shared object, side by side, the functions that
    cost most, and the start of libcurl and OpenSSL."""
    row = {t.program: t for t in group if t.proto == "http"}
    programs = ("lean", "check_http")
    profiles = {p: profile(row[p].argv) for p in programs}
    print()
    print("where the instructions go over HTTP (callgrind, self cost by shared object):")
    objects = sorted({o for p in programs for o in profiles[p][1]},
                     key=lambda o: -max(profiles[p][1].get(o, 0) for p in programs))
    print(f"  {'object':<34} {'lean':>12} {'check_http':>12}")
    for o in objects:
        costs = [profiles[p][1].get(o, 0) for p in programs]
        if max(costs) >= 10_000:
            print(f"  {o:<34} {costs[0]:>12,} {costs[1]:>12,}")
    print(f"  {'total':<34} {profiles['lean'][0]:>12,} {profiles['check_http'][0]:>12,}")
    for p in programs:
        total, _, by_function, inclusive = profiles[p]
        print(f"  {p}: functions with the most self cost:")
        for (o, fn), cost in sorted(by_function.items(), key=lambda kv: -kv[1])[:8]:
            print(f"    {cost:>10,} {100 * cost / total:5.1f} %  {fn} ({o})")
        frames = [f"{fn} {inclusive[fn]:,}" for fn in INCLUSIVE_FRAMES if fn in inclusive]
        print(f"  {p}: inclusive: " + (", ".join(frames) if frames else "none of " + ", ".join(INCLUSIVE_FRAMES)))


def against_plain(group, program, shown, what, time_limit, instr_limit, digits):
    """Prints, per protocol, the median wall time and instructions of the
    status page's runs of `program` next to a plain run's, and returns the
    targets missed: the wall time above `time_limit` (None: not judged) or
    the instructions above `instr_limit` times a plain run's."""
    missed = []
    for proto in ("http", "https"):
        row = {t.program: t for t in group if t.proto == proto}
        check, other = row["check"], row[program]
        time_ratio = other.median_ms() / check.median_ms()
        instr_ratio = other.median_instructions() / check.median_instructions()
        print(f"  {proto:<5} plain {check.median_ms():7.2f} ms {check.median_instructions():>12,.0f} instr   "
              f"{shown} {other.median_ms():7.2f} ms {other.median_instructions():>12,.0f} instr   "
              f"ratio {time_ratio:.3f} time, {instr_ratio:.{digits}f} instr")
        if time_limit is not None and time_ratio > time_limit:
            missed.append(f"{proto}: {what} takes {time_ratio:.3f} x a plain run's wall time (at most {time_limit})")
        if instr_ratio > instr_limit:
            missed.append(f"{proto}: {what} takes {instr_ratio:.3f} x a plain run's instructions "
                          f"(at most {instr_limit})")
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--https-port", type=int, required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--lean-build", help="build folder of the lean build (KESP_MINIMAL_CURL)")
    args = parser.parse_args()
    settings = Settings(args.quick)

    pages = [("status", "/nginx_status", None)]
    for name in ("pad64k", "pad1m", "pad8m"):
        pages.append((name, "/" + name, os.path.getsize(os.path.join(args.work, "html", name))))
    groups = make_targets(args, pages)
    add_last_result_targets(groups["status"])

    missed = []  # ratio targets: judged on a full run only
    broken = []  # what no run may show
    check_path = os.path.join(args.build, "check_kesp_nginx_status")
    floor_path = os.path.join(args.build, "bench", "bench_floor")
    check_libs, floor_libs = libraries(check_path), libraries(floor_path)
    print(f"ldd: the check loads {len(check_libs)} objects, the floor {len(floor_libs)}")
    extra = sorted(set(check_libs) - set(floor_libs))
    print("ldd: loaded by the check but not by the floor: " + (", ".join(extra) if extra else "none"))
    for lib in ("libpcre2-8", "libstdc++", "libgcc_s"):
        loaded = any(name.startswith(lib + ".") for name in check_libs)
        print(f"ldd: {lib} {'LOADED' if loaded else 'not loaded'}")
        if loaded and lib == "libpcre2-8":
            broken.append("the check loads libpcre2-8")
    if args.lean_build:
        lean_libs = libraries(os.path.join(args.lean_build, "check_kesp_nginx_status"))
        print(f"ldd: the lean check loads {len(lean_libs)} objects: {', '.join(lean_libs)}")
        print(f"ldd: check_http loads {len(libraries(CHECK_HTTP))} objects")
        if any(name.startswith("libcurl") for name in lean_libs):
            broken.append("the lean check loads a shared libcurl")

    # Work at static initialisation and iostreams: the framework and the
    # check bring neither; what the static C++ runtime brings is listed.
    symbols = run_quiet(["nm", "-C", check_path]).stdout.decode()
    initialisers = sorted(set(re.findall(r"_GLOBAL__sub_I_(\S+)", symbols)))
    print("static initialisers in the check: " + (", ".join(initialisers) if initialisers else "none"))
    print("iostreams in the check: " + ("LINKED" if "std::ios_base::Init" in symbols else "none"))

    for page, _path, size in pages:
        group = groups[page]
        sanity(group, size)
        timing = settings.status_timing if size is None else settings.padded_timing
        print(f"measuring {page}: wall time ...", flush=True)
        time_group(group, *timing)
        print(f"measuring {page}: instructions, peak memory ...", flush=True)
        count_instructions(group, settings.status_callgrind if size is None else 1)
        measure_rss(group, settings.rss_runs)

    print()
    header = (f"{'page':<8} {'proto':<5} {'program':<7} {'median ms':>10} {'instructions':>14} {'peak RSS KiB':>13}"
              f"   {'check/floor: time':>17} {'instr':>6} {'RSS +KiB':>9}")
    print(header)
    print("-" * len(header))
    sizes = {page: size for page, _path, size in pages}
    for page, _path, size in pages:
        for proto in ("http", "https"):
            row = {t.program: t for t in groups[page] if t.proto == proto}
            check, floor = row["check"], row["floor"]
            time_ratio = check.median_ms() / floor.median_ms()
            instr_ratio = check.median_instructions() / floor.median_instructions()
            rss_extra = check.median_rss() - floor.median_rss()
            for program in ("check", "floor", "curl"):
                t = row[program]
                ratios = ""
                if program == "check":
                    ratios = f"   {time_ratio:>17.3f} {instr_ratio:>6.3f} {rss_extra:>+9.0f}"
                print(f"{page:<8} {proto:<5} {program:<7} {t.median_ms():>10.2f} {t.median_instructions():>14,.0f}"
                      f" {t.median_rss():>13.0f}{ratios}")
            if size is None:
                if time_ratio > TIME_RATIO:
                    missed.append(f"{proto}: wall time {time_ratio:.3f} x the floor's (at most {TIME_RATIO})")
                if instr_ratio > INSTRUCTION_RATIO:
                    missed.append(f"{proto}: instructions {instr_ratio:.3f} x the floor's (at most {INSTRUCTION_RATIO})")
                if rss_extra > RSS_ALLOWANCE_KIB:
                    missed.append(f"{proto}: peak memory {rss_extra:.0f} KiB above the floor's (at most {RSS_ALLOWANCE_KIB})")
            elif rss_extra > 2 * size / KIB + RSS_ALLOWANCE_KIB:
                missed.append(f"{page} {proto}: peak memory {rss_extra:.0f} KiB above the floor's, more than twice "
                              f"the body ({size / KIB:.0f} KiB) plus {RSS_ALLOWANCE_KIB} KiB")

    # Growth with the body: each program against its own run on the status
    # page. Growth in proportion to the body means linear cost.
    print()
    print("growth with the body (each program against its own run on the status page):")
    print(f"  {'page':<7} {'proto':<5} {'body KiB':>8} {'check +ms':>10} {'floor +ms':>10} {'check +instr/B':>15}"
          f" {'floor +instr/B':>15} {'(check-floor RSS)/body':>23}")
    status = {(t.program, t.proto): t for t in groups["status"]}
    for page, _path, size in pages[1:]:
        for proto in ("http", "https"):
            row = {t.program: t for t in groups[page] if t.proto == proto}
            check, floor = row["check"], row["floor"]
            check0, floor0 = status[("check", proto)], status[("floor", proto)]
            print(f"  {page:<7} {proto:<5} {size / KIB:>8.0f}"
                  f" {check.median_ms() - check0.median_ms():>+10.2f} {floor.median_ms() - floor0.median_ms():>+10.2f}"
                  f" {(check.median_instructions() - check0.median_instructions()) / size:>+15.2f}"
                  f" {(floor.median_instructions() - floor0.median_instructions()) / size:>+15.2f}"
                  f" {(check.median_rss() - floor.median_rss()) * KIB / size:>23.2f}")

    # One fetch either way: the last result costs its parsing and three
    # rates, nothing more.
    print()
    print("the status page given the last result (--last-perfdata, --last-check) against a plain run:")
    missed += against_plain(groups["status"], "last", "last result", "a run with the last result",
                            time_limit=LAST_RATIO, instr_limit=LAST_RATIO, digits=3)
    # The item: one clock reading and one more performance data item.
    print()
    print("the status page with the sample_time item (--sample-time) against a plain run:")
    missed += against_plain(groups["status"], "sample", "with item", "a run with the sample_time item",
                            time_limit=None, instr_limit=SAMPLE_RATIO, digits=4)

    if args.lean_build:
        missed += lean_table(groups["status"])
        where_it_goes(groups["status"])

    # The wait of --rates: two requests' worth of CPU time, and nothing for
    # the two seconds in between.
    print()
    print(f"CPU time (user + system) of a run on the status page, median of {settings.cpu_runs}:")
    for proto in ("http", "https"):
        check = next(t for t in groups["status"] if t.program == "check" and t.proto == proto)
        print(f"measuring CPU time of --rates 2 over {proto} ...", flush=True)
        plain, rates = measure_rates_cpu(check.argv, settings.cpu_runs)
        ratio = rates / plain if plain > 0 else float("inf")
        print(f"  {proto:<5} plain {plain * 1000:7.2f} ms   --rates 2 {rates * 1000:7.2f} ms   ratio {ratio:5.2f}")
        if ratio > RATES_CPU_RATIO:
            missed.append(f"{proto}: a --rates 2 run takes {ratio:.2f} x the CPU time of a plain run "
                          f"(at most {RATES_CPU_RATIO})")

    print()
    if broken:
        print("MUST NOT happen:")
        for m in broken:
            print("  " + m)
    if missed:
        print("targets MISSED:")
        for m in missed:
            print("  " + m)
    if missed and settings.quick:
        # Too few repetitions to judge a ratio on: a try-out of the script.
        print("(a quick try-out: the targets are not judged on it)")
    if broken or (missed and not settings.quick):
        return 1
    if missed:
        return 0
    print(f"targets met: over HTTP and HTTPS the check's median wall time and instructions are at most "
          f"{TIME_RATIO} x the floor's and its peak memory at most the floor's + {RSS_ALLOWANCE_KIB} KiB; "
          f"on padded pages its extra peak memory stays within twice the body + {RSS_ALLOWANCE_KIB} KiB; "
          f"a run with the last result takes at most {LAST_RATIO} x a plain run's wall time and instructions; "
          f"a run with the sample_time item at most {SAMPLE_RATIO} x a plain run's instructions; "
          f"a --rates 2 run takes at most {RATES_CPU_RATIO} x the CPU time of a plain run"
          + (f"; the lean check's wall time and instructions are at most {LEAN_TIME_RATIO['http']} and "
             f"{LEAN_INSTRUCTION_RATIO['http']} x check_http's over HTTP, {LEAN_TIME_RATIO['https']} and "
             f"{LEAN_INSTRUCTION_RATIO['https']} x over HTTPS" if args.lean_build else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
