# Shared by ./run, ./test, ./package, ./bench, ./fuzz, ./windows and scripts/wine-run: install
# what is missing, build, time the steps and write the results files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# What is built once per machine and kept between runs: Qt and GoogleTest for Windows, the Wine prefix.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tqx-r27"

# Installs the Debian packages that are not installed yet; does nothing when all are. A package
# whose triggers are still to run (while another apt run goes on) is installed.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -Eq "^install ok (installed|triggers-pending|triggers-awaited)$" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    # Another apt run (an unattended upgrade, the package test) is waited for, not failed on.
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq || return
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# dpkg-buildflags gives the hardening flags; Python turns the icon's renderings into pixels
# built into the program.
build_packages=(g++ cmake make qt6-base-dev libgl-dev librsvg2-bin dpkg-dev python3)
# CPack's dependency list needs dpkg-shlibdeps and file.
package_packages=(dpkg-dev file)
# Qt's own texts in the user's language.
runtime_packages=(qt6-translations-l10n)
# The start-up benchmark sees the windows drawn through the X server's DAMAGE extension.
# The session tests run the program on an X server of their own, with a message bus
# (and the accessibility bus it starts) or without one, where libdbus would start its own;
# the X11 tests read and set window properties there with xprop and xwininfo (x11-utils).
# The AT-SPI test reads the program there as a screen reader does, through AT-SPI's client
# library from the system's Python (python3-gi, gir1.2-atspi-2.0). The fuzzer's seeds are
# checked against its steps by a Python script. The Wayland test runs the program on a
# headless Weston of its own, with Qt's Wayland platform. hardening-check (devscripts) reads
# the protections of each packaged program. llvm's symbolizer names the functions in a
# sanitizer's report, which its suppressions match.
test_packages=(llvm libgtest-dev libbenchmark-dev libxcb-damage0-dev clang libclang-rt-dev xvfb xauth xdotool
    x11-utils openbox dbus-daemon dbus-bin dbus-x11 at-spi2-core python3 python3-gi gir1.2-atspi-2.0
    weston qt6-wayland redis-server memcached bash-completion
    "${package_packages[@]}" "${runtime_packages[@]}"
    lintian desktop-file-utils appstream libxml2-utils hicolor-icon-theme
    devscripts)
fuzz_packages=(clang libclang-rt-dev)
# The Windows build: the cross compiler, Wine to run its tests, Debian's Qt sources and
# host tools, GoogleTest's sources, a virtual display and the icon tools.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build dpkg-dev qt6-base-dev
    qt6-base-dev-tools qt6-translations-l10n googletest xvfb xauth librsvg2-bin icoutils python3)

# Built by clang with AddressSanitizer (LeakSanitizer included) and UBSan; the sanitizer and
# fuzzer builds start from these options. The benchmarks measure, they check nothing.
sanitized_build=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DTQX_SANITIZE=address,undefined -DTQX_BENCHMARKS=OFF)
# Every finding ends the process with a failure, leaks included. Allocations are traced
# through the libraries' own frames (Debian's have no frame pointers), so that a suppression
# (tests/leaks.supp) can name a library's function and nothing of ours.
sanitizer_environment=(
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0
    LSAN_OPTIONS=suppressions=$root/tests/leaks.supp
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
)

# configure_and_build DIR [cmake options...]: configures DIR with the options on every run,
# so that an option given now takes effect in a folder configured before (CI=1 after a
# plain run builds with -Werror), then builds what changed. TQX_HOST_PRESETS, when set,
# gives the host presets; set and empty, it brings back the built-in ones. A failed configure
# stops it even where `set -e` does not hold (under `timed`): the old configuration would build.
configure_and_build() {
    local dir=$1
    shift
    local presets=()
    if [ -n "${TQX_HOST_PRESETS:-}" ]; then
        presets=("-DTQX_HOST_PRESETS=$TQX_HOST_PRESETS")
    elif [ -n "${TQX_HOST_PRESETS+set}" ]; then
        presets=(-UTQX_HOST_PRESETS)
    fi
    cmake -S "$root" -B "$dir" "$@" "${presets[@]}" || return
    cmake --build "$dir" --parallel "$jobs"
}

# commit_of [RESULTS_FILE]: the commit the working tree was built from, "with uncommitted
# changes" when it differs from it. The results file being written does not count as a change.
commit_of() {
    local exclude=()
    [ -n "${1:-}" ] && exclude=(":(exclude)${1#"$root"/}")
    local commit
    commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null) || { echo unknown; return 0; }
    if [ -n "$(git -C "$root" status --porcelain -- . "${exclude[@]}" 2>/dev/null)" ]; then
        echo "$commit with uncommitted changes"
    else
        echo "$commit"
    fi
}

# commit_line [RESULTS_FILE]: a results file's line on when and from which commit it was written.
commit_line() {
    echo "- Run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(commit_of "${1:-}")"
}

# machine_line [MORE...]: a results file's line on the machine, then whatever else is given.
machine_line() {
    local cpu line more
    cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
    line="- Machine: ${cpu:-unknown processor}, $(nproc) cores"
    for more in "$@"; do line+=", $more"; done
    echo "$line"
}

# figures_table LOG: the FIGURE lines a benchmark printed (tab-separated: figure, case,
# measured, goal, verdict) as a Markdown table.
figures_table() {
    awk -F'\t' '
        BEGIN {
            print "| Figure | Case | Measured | Goal | Verdict |"
            print "|---|---|---|---|---|"
        }
        $1 == "FIGURE" { printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }' "$1"
}

# figures_log LOG: what a benchmark printed besides its figures, as a Markdown code block.
figures_log() {
    echo '```'
    grep -v '^FIGURE' "$1" || true
    echo '```'
}

# write_keeping_notes RESULTS_FILE: writes what comes on its input to the results file, then
# the notes written by hand below the marker line of the file as it was.
notes_marker='<!-- Notes: written by hand, kept by each run -->'
write_keeping_notes() {
    local results=$1 notes=""
    [ -f "$results" ] && notes=$(awk -v marker="$notes_marker" 'found { print } $0 == marker { found = 1 }' "$results")
    {
        cat
        echo "$notes_marker"
        if [ -n "$notes" ]; then echo "$notes"; fi
    } >"$results"
}

# The step timer. `timed NAME COMMAND...` runs the command, prints how long it took and notes
# it, so that a slow step is seen at once; it returns the command's status. `timings_table
# TOTAL` prints the notes as a table, with the time since the script started as TOTAL.
timings=()
timed() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    timings+=("| $name | $((SECONDS - start)) s |")
    echo "== $name: $((SECONDS - start)) s"
    return $status
}
timings_table() {
    echo "| Step | Took |"
    echo "|---|---|"
    if [ ${#timings[@]} -gt 0 ]; then printf '%s\n' "${timings[@]}"; fi
    echo "| $1 | $SECONDS s |"
}
