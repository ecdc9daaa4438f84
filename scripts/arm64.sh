# The arm64 build on an amd64 machine, sourced after scripts/common.sh by ./package --arch arm64
# and ./test --arm64: Debian's cross compiler, a private root of Debian's own arm64 packages to
# link against and to run in, qemu's user-mode emulator to run what is built, and the host's Qt
# tools (moc, rcc, uic) for the build steps.
# The root is private, not the machine's multiarch: Debian's arm64 Qt packages can be installed
# beside the amd64 ones (Multi-Arch: same), but they would bring the machine's own amd64 libraries
# (libc6, systemd's and more) up to the arm64 ones' versions, and every apt run on the machine
# would fetch arm64 lists too; other builds share the machine.

arm64_host_packages=(crossbuild-essential-arm64 qemu-user-static cmake make qt6-base-dev qt6-base-dev-tools
    librsvg2-bin "${package_packages[@]}")
# Into the root: what the program and its tests link against, and what they need to run there
# (the platform plugins, Wayland's among them, Qt's translations, a font for the offscreen platform).
arm64_root_packages=(qt6-base-dev libgl-dev libgtest-dev qt6-qpa-plugins qt6-wayland qt6-translations-l10n
    fonts-dejavu-core)
arm64_root=$root/build/arm64-root

# apt on its own state, for arm64 alone, with the machine's Debian sources; it never touches the
# machine's dpkg database, nor waits for the machine's apt lock.
arm64_apt() {
    local state=$arm64_root.apt
    apt-get -q -o APT::Architecture=arm64 -o APT::Architectures::=arm64 \
        -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/sources.list.d" \
        -o Dir::State="$state/state" -o Dir::State::status="$state/status" -o Dir::Cache="$state/cache" \
        -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache="" -o Debug::NoLocking=1 \
        -o APT::Install-Recommends=false "$@"
}

# The machine's Debian sources (those signed with Debian's archive key), for arm64.
arm64_sources() {
    local dir=$1 file
    shopt -s nullglob
    for file in /etc/apt/sources.list.d/*.sources; do
        # One deb822 stanza a paragraph; only those of Debian's own archive.
        awk -v RS= -v ORS='\n\n' '/debian-archive-keyring/' "$file" >>"$dir/sources.list.d/debian.sources"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && grep -E '^deb .*debian' "$file" >>"$dir/sources.list" || true
    done
    shopt -u nullglob
    [ -s "$dir/sources.list.d/debian.sources" ] || [ -s "$dir/sources.list" ] ||
        { echo "this machine's apt has no Debian sources to fetch arm64 packages from" >&2; return 1; }
}

# ensure_arm64_root: the private root with arm64_root_packages and what they depend on,
# unpacked, and beside its files a dpkg database that records them under the root's paths,
# so that dpkg-shlibdeps finds each library's package, symbols and shlibs. Made again when
# the list of packages changes; removing the folder brings Debian's newest versions.
ensure_arm64_root() {
    local stamp=$arm64_root/.packages
    [ "$(cat "$stamp" 2>/dev/null)" = "${arm64_root_packages[*]}" ] && return 0
    local state=$arm64_root.apt
    rm -rf "$arm64_root" "$state"
    mkdir -p "$state/sources.list.d" "$state/state/lists/partial" "$state/cache/archives/partial"
    : >"$state/sources.list"
    : >"$state/status"
    arm64_sources "$state"
    echo "Fetching Debian's arm64 packages into $arm64_root: ${arm64_root_packages[*]}"
    arm64_apt update -qq
    arm64_apt install -qq -y --download-only "${arm64_root_packages[@]}"

    local admin=$arm64_root/var/lib/dpkg deb control name key
    mkdir -p "$admin/info" "$admin/updates"
    printf 'arm64\n' >"$admin/arch"
    # The database's layout with an architecture in the names of a Multi-Arch: same package's files.
    echo 1 >"$admin/info/format"
    : >"$admin/status"
    control=$(mktemp -d)
    for deb in "$state"/cache/archives/*.deb; do
        dpkg-deb -x "$deb" "$arm64_root"
        name=$(dpkg-deb -f "$deb" Package)
        key=$name
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && key=$name:arm64
        rm -rf "$control"/*
        dpkg-deb -e "$deb" "$control"
        for file in symbols shlibs; do
            [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$key.$file"
        done
        # The files under the root's path, as dpkg-shlibdeps finds them there.
        dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' |
            sed "s|^|$arm64_root|" >"$admin/info/$key.list"
        { sed '/^Status:/d' "$control/control"; echo "Status: install ok installed"; echo; } >>"$admin/status"
    done
    rm -rf "$control"
    echo "${arm64_root_packages[*]}" >"$stamp"
}

# The environment in which dpkg-shlibdeps (through CPack) reads the arm64 libraries of the root.
arm64_shlibdeps_environment=(
    DEB_HOST_ARCH=arm64
    DPKG_ADMINDIR="$arm64_root/var/lib/dpkg"
    LD_LIBRARY_PATH="$arm64_root/lib/aarch64-linux-gnu:$arm64_root/usr/lib/aarch64-linux-gnu"
)

# The cmake options of an arm64 build.
arm64_cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DTQX_ARM64_ROOT="$arm64_root")

# build_arm64 DIR [cmake options...]: the whole program and its tests cross-built in DIR, for
# CTest to run under qemu in the root. Not the benchmarks: emulated, they would measure qemu.
build_arm64() {
    local dir=$1
    shift
    ensure_packages "${arm64_host_packages[@]}" "${test_packages[@]}"
    ensure_arm64_root
    configure_and_build "$dir" "${arm64_cmake_options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQX_BENCHMARKS=OFF "$@"
}
