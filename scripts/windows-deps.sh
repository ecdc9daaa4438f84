# Sourced by ./windows: what the Windows build needs besides Debian's packages, each built
# once and kept in the user's cache. A static Qt for 64-bit Windows, cross-built from Debian's
# own qt6-base source (the version of the installed Linux Qt, whose moc, rcc and uic it uses),
# keyed by that version, the compiler and the configure options; and GoogleTest. Each step is
# checked by itself: ./windows calls these where a failure would not stop the script.

# The installer: wixl builds it, msitools' msiinfo and msiextract read it back, osslsigncode
# signs the programs and it, and the signing test makes its throwaway certificates with openssl.
windows_packages+=(wixl msitools osslsigncode openssl locales)

# Only what the program and its tests use; the rest is off, so the build stays short.
windows_qt_options=(
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_static_runtime=ON
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DINPUT_opengl=no
    -DFEATURE_dynamicgl=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_icu=OFF
    # The Debian source leaves out the tablet headers.
    -DFEATURE_tabletevent=OFF
    # Without it the Windows platform plugin does not link.
    -DFEATURE_direct2d=ON
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF
)

# What every cross-build here is configured with: the toolchain, and Debian's Linux Qt for
# the host tools (moc, rcc, uic) of the Qt for Windows.
windows_cross_options=(
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake"
)

# windows_cache_key VERSION [OPTION...]: a short key for a version, the cross compiler and the
# options a build is made with, so that a cached build is made again when any of them changes.
windows_cache_key() {
    {
        echo "$1"
        x86_64-w64-mingw32-g++-posix --version | head -1
        if [ $# -gt 1 ]; then printf '%s\n' "${@:2}"; fi
    } | sha256sum | cut -c1-12
}

# windows_qt_locate: sets windows_qt_version, windows_qt_key and windows_qt_prefix, where the
# Qt of these options is cached.
windows_qt_locate() {
    windows_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    windows_qt_key=$(windows_cache_key "$windows_qt_version" "${windows_qt_options[@]}")
    windows_qt_prefix="$cache/qt-${windows_qt_version//[^A-Za-z0-9.]/_}-mingw64-$windows_qt_key"
}

# windows_qt_state: whether that Qt is in the cache yet, in words.
windows_qt_state() {
    windows_qt_locate
    if [ -f "$windows_qt_prefix/.complete" ]; then echo cached; else echo "not cached (built by this run)"; fi
}

# in_cache NAME PREFIX WORK: true when PREFIX holds a complete build of NAME; otherwise clears
# PREFIX and the work folder WORK for a new one, so that no half-made build is taken up.
in_cache() {
    local name=$1 prefix=$2 work=$3
    if [ -f "$prefix/.complete" ]; then
        echo "$name: cached in $prefix"
        return 0
    fi
    rm -rf "$work" "$prefix"
    return 1
}

# cache_complete PREFIX WORK: marks the build in PREFIX complete and removes its work folder.
cache_complete() {
    touch "$1/.complete"
    rm -rf "$2"
}

# ensure_windows_qt: sets windows_qt_prefix to the cached Qt, building it first if needed.
ensure_windows_qt() {
    windows_qt_locate
    local version=$windows_qt_version work="$cache/work-$windows_qt_key"
    in_cache "Qt for Windows" "$windows_qt_prefix" "$work" && return 0

    echo "Qt for Windows: building Qt $version into $windows_qt_prefix (once per machine)"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source" || return 1

    # A private apt configuration with the one deb-src line of this system's release, so the
    # system's apt setup is untouched.
    local release
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$release" ] || { echo "/etc/os-release gives no VERSION_CODENAME to fetch qt6-base's source for" >&2; return 1; }
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $release main" \
        >"$work/apt/sources.list"
    cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::sourcelist "$work/apt/sources.list";
Dir::Etc::sourceparts "$work/apt/sources.list.d";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
Acquire::Languages "none";
EOF
    # As root, apt would hand the download to its own user, who may not enter the cache.
    [ "$(id -u)" -eq 0 ] && echo 'APT::Sandbox::User "root";' >>"$work/apt/apt.conf"
    APT_CONFIG="$work/apt/apt.conf" apt-get update -qq || return 1
    (cd "$work/source" && APT_CONFIG="$work/apt/apt.conf" apt-get source -qq "qt6-base=$version") || return 1
    local source
    source=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
    [ -n "$source" ] || { echo "apt-get source qt6-base=$version gave no source folder" >&2; return 1; }

    cmake -G Ninja -S "$source" -B "$work/build" \
        "${windows_cross_options[@]}" \
        -DCMAKE_INSTALL_PREFIX="$windows_qt_prefix" \
        "${windows_qt_options[@]}" || return 1
    # A step that failed for the machine's sake (ninja once could not start a compiler) goes
    # on where it stopped; a fault of the build fails again.
    cmake --build "$work/build" --parallel "$jobs" || cmake --build "$work/build" --parallel "$jobs" || return 1
    cmake --install "$work/build" || return 1
    cache_complete "$windows_qt_prefix" "$work"
}

# ensure_windows_googletest: sets windows_gtest_prefix to Debian's GoogleTest source
# (/usr/src/googletest) cross-built for Windows, building it first if needed (seconds).
ensure_windows_googletest() {
    local version key work
    version=$(dpkg-query -W -f='${Version}' googletest)
    key=$(windows_cache_key "$version")
    windows_gtest_prefix="$cache/googletest-${version//[^A-Za-z0-9.]/_}-mingw64-$key"
    work="$cache/work-googletest-$key"
    in_cache "GoogleTest for Windows" "$windows_gtest_prefix" "$work" && return 0
    cmake -G Ninja -S /usr/src/googletest -B "$work" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$windows_gtest_prefix" \
        -DBUILD_GMOCK=ON >/dev/null || return 1
    cmake --build "$work" --parallel "$jobs" || return 1
    cmake --install "$work" >/dev/null || return 1
    cache_complete "$windows_gtest_prefix" "$work"
}
