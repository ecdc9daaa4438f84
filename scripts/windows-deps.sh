# Sourced by ./windows: what the Windows build needs besides Debian's packages, each built
# once and kept in the user's cache. A static Qt for 64-bit Windows, cross-built from Debian's
# own qt6-base source (the version of the installed Linux Qt, whose moc, rcc and uic it uses),
# keyed by that version, the compiler and the configure options; and GoogleTest. Each step is
# checked by itself: ./windows calls these where a failure would not stop the script.

# The installer: wixl builds it, msitools' msiinfo and msiextract read it back, osslsigncode
# signs the programs and it, and the signing test makes its throwaway certificates with openssl.
windows_packages+=(wixl msitools osslsigncode openssl)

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

# windows_qt_locate: sets windows_qt_version, windows_qt_key and windows_qt_prefix, where the
# Qt of these options is cached.
windows_qt_locate() {
    windows_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    windows_qt_key=$( { echo "$windows_qt_version"; x86_64-w64-mingw32-g++-posix --version | head -1; printf '%s\n' "${windows_qt_options[@]}"; } |
        sha256sum | cut -c1-12)
    windows_qt_prefix="${XDG_CACHE_HOME:-$HOME/.cache}/tqx-r27/qt-${windows_qt_version//[^A-Za-z0-9.]/_}-mingw64-$windows_qt_key"
}

# windows_qt_state: whether that Qt is in the cache yet, in words.
windows_qt_state() {
    windows_qt_locate
    if [ -f "$windows_qt_prefix/.complete" ]; then echo cached; else echo "not cached (built by this run)"; fi
}

# ensure_windows_qt: sets windows_qt_prefix to the cached Qt, building it first if needed.
ensure_windows_qt() {
    local version key cache
    windows_qt_locate
    version=$windows_qt_version
    key=$windows_qt_key
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/tqx-r27"
    if [ -f "$windows_qt_prefix/.complete" ]; then
        echo "Qt for Windows: cached in $windows_qt_prefix"
        return 0
    fi

    echo "Qt for Windows: building Qt $version into $windows_qt_prefix (once per machine)"
    local work="$cache/work-$key"
    rm -rf "$work" "$windows_qt_prefix"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source" || return 1

    # A private apt configuration with the one deb-src line, so the system's apt setup is untouched.
    cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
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
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        -DCMAKE_INSTALL_PREFIX="$windows_qt_prefix" \
        "${windows_qt_options[@]}" || return 1
    # A step that failed for the machine's sake (ninja once could not start a compiler) goes
    # on where it stopped; a fault of the build fails again.
    cmake --build "$work/build" --parallel "$jobs" || cmake --build "$work/build" --parallel "$jobs" || return 1
    cmake --install "$work/build" || return 1
    touch "$windows_qt_prefix/.complete"
    rm -rf "$work"
}

# ensure_windows_googletest: sets windows_gtest_prefix to Debian's GoogleTest source
# (/usr/src/googletest) cross-built for Windows, building it first if needed (seconds).
ensure_windows_googletest() {
    local version key cache work
    version=$(dpkg-query -W -f='${Version}' googletest)
    key=$( { echo "$version"; x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12)
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/tqx-r27"
    windows_gtest_prefix="$cache/googletest-${version//[^A-Za-z0-9.]/_}-mingw64-$key"
    if [ -f "$windows_gtest_prefix/.complete" ]; then
        echo "GoogleTest for Windows: cached in $windows_gtest_prefix"
        return 0
    fi
    work="$cache/work-googletest-$key"
    rm -rf "$work" "$windows_gtest_prefix"
    cmake -G Ninja -S /usr/src/googletest -B "$work" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$windows_gtest_prefix" \
        -DBUILD_GMOCK=ON >/dev/null || return 1
    cmake --build "$work" --parallel "$jobs" || return 1
    cmake --install "$work" >/dev/null || return 1
    touch "$windows_gtest_prefix/.complete"
    rm -rf "$work"
}
