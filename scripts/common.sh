# Shared by ./run, ./test, ./package, ./bench, ./fuzz and ./windows: install what is missing, then build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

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
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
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
# (and the accessibility bus it starts) or without one, where libdbus would start its own.
# The fuzzer's seeds are checked against its steps by a Python script. hardening-check
# (devscripts) reads the protections of each packaged program.
test_packages=(libgtest-dev libbenchmark-dev libxcb-damage0-dev clang libclang-rt-14-dev xvfb xauth xdotool
    dbus-daemon dbus-bin dbus-x11 at-spi2-core python3
    "${package_packages[@]}" "${runtime_packages[@]}"
    lintian desktop-file-utils appstream libxml2-utils hicolor-icon-theme
    devscripts)
fuzz_packages=(clang libclang-rt-14-dev)
# The Windows build: the cross compiler, Wine to run its tests, Debian's Qt sources and
# host tools, GoogleTest's sources, a virtual display and the icon tools.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build dpkg-dev qt6-base-dev
    qt6-base-dev-tools qt6-translations-l10n googletest xvfb xauth librsvg2-bin icoutils python3)

# The channel alone, built by clang with AddressSanitizer (LeakSanitizer included) and
# UBSan; the sanitizer and fuzzer builds start from these options.
sanitized_channel=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DTQX_SANITIZE=address,undefined -DTQX_GUI=OFF -DTQX_BENCHMARKS=OFF)
# Every finding ends the process with a failure, leaks included.
sanitizer_environment=(
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
)

# configure_and_build DIR [cmake options...]: configures DIR with the options on every run,
# so that an option given now takes effect in a folder configured before (CI=1 after a
# plain run builds with -Werror), then builds what changed. TQX_HOST_PRESETS, when set,
# gives the host presets; set and empty, it brings back the built-in ones.
configure_and_build() {
    local dir=$1
    shift
    local presets=()
    if [ -n "${TQX_HOST_PRESETS:-}" ]; then
        presets=("-DTQX_HOST_PRESETS=$TQX_HOST_PRESETS")
    elif [ -n "${TQX_HOST_PRESETS+set}" ]; then
        presets=(-UTQX_HOST_PRESETS)
    fi
    cmake -S "$root" -B "$dir" "$@" "${presets[@]}"
    cmake --build "$dir" --parallel "$jobs"
}

# report_coverage BUILD_DIR RESULTS_FILE: the line and branch coverage of the product's code
# (channel/, window/, app/) from the counts a coverage build's tests left. Branches that only
# the compiler's exception handling adds are not counted.
report_coverage() {
    local dir=$1 results=$2
    local options=(--root "$root" --object-directory "$dir" --filter 'channel/' --filter 'window/' --filter 'app/'
        --exclude-throw-branches --exclude-unreachable-branches)
    local lines branches summary
    lines=$(cd "$root" && gcovr "${options[@]}" --txt)
    branches=$(cd "$root" && gcovr "${options[@]}" --txt --branches)
    # The report itself into the build folder, not /dev/null: gcovr checks that it can write
    # its output by creating the file and then removing it, which as root removes /dev/null.
    summary=$(cd "$root" && gcovr "${options[@]}" --print-summary --txt "$dir/coverage.txt")
    # The same figures for each folder alone.
    local folder folders=""
    for folder in channel window app; do
        folders+="$folder/: $(cd "$root" && gcovr --root "$root" --object-directory "$dir" --filter "$folder/" \
            --exclude-throw-branches --exclude-unreachable-branches --print-summary --txt "$dir/coverage-$folder.txt" |
            grep -E '^(lines|branches):' | tr '\n' ' ')"$'\n'
    done
    echo "$lines"
    echo "$branches"
    echo "$summary"
    echo "$folders"
    # Which code was measured; the results file itself does not count as a change.
    local commit
    commit="$(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . ":(exclude)${results#"$root"/}" ||
        echo ' with uncommitted changes')"
    {
        echo "# Coverage of the product's code by \`./test\`"
        echo
        echo "Written by \`./test --coverage\` on $(date -u '+%Y-%m-%d %H:%M UTC') at commit"
        echo "$commit."
        echo "Every test of the plain build ran once in a Debug build with \`--coverage\`; gcovr counted"
        echo "\`channel/\`, \`window/\` and \`app/\`, without the branches of exception handling."
        echo
        echo '```'
        echo "$summary"
        echo '```'
        echo
        echo "By folder:"
        echo
        echo '```'
        echo -n "$folders"
        echo '```'
        echo
        echo "## Lines"
        echo
        echo '```'
        echo "$lines"
        echo '```'
        echo
        echo "## Branches"
        echo
        echo '```'
        echo "$branches"
        echo '```'
    } >"$results"
    echo "Coverage report written to $results"
}
