# The whole suite on another Debian release, sourced after scripts/common.sh by ./test --debian N:
# a root of that release made by mmdebstrap from Debian's own mirror (its own apt state, never
# this machine's sources), the working tree's commit cloned into it, ./test run there.
# Every mount is made in a mount namespace of the run's own, so that none outlives it, and a
# PID namespace ends whatever the tests leave running.

release_mirror=http://deb.debian.org/debian

# release_codename N: the codename of Debian N.
release_codename() {
    case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) echo "no Debian release $1 known here (12 or 13)" >&2; return 1 ;;
    esac
}

# in_root ROOT COMMAND...: runs the command in the root as root, with /proc, /sys, /dev (its
# pts and shm) and a /tmp of its own, in private mount and PID namespaces. Ctrl-C reaches
# every process in it; from elsewhere, SIGKILL to its first process (the namespace's init,
# which no other signal reaches) ends them all.
in_root() {
    local dir=$1
    shift
    unshare --mount --pid --fork --kill-child --propagation private -- bash -euc '
        dir=$1; shift
        # The root a mount point of its own, so that the tests can make its mounts private
        # in namespaces of their own.
        mount --bind "$dir" "$dir"
        mount -t proc proc "$dir/proc"
        mount -t sysfs sysfs "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
        exec chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root TERM="${TERM:-dumb}" "$@"' in_root "$dir" "$@"
}

# make_root DIR CODENAME PACKAGES...: a fresh root of the release with the packages. Made
# beside DIR and moved there once complete, so that a failed run leaves no half root.
make_root() {
    local dir=$1 codename=$2 include
    shift 2
    include=$(IFS=,; echo "$*")
    rm -rf "$dir" "$dir.new"
    mkdir -p "$(dirname "$dir")"
    # In a mount namespace of its own: a mount the packages' scripts keep busy dies with it.
    unshare --mount --propagation private -- \
        mmdebstrap --quiet --variant=apt --include="$include" "$codename" "$dir.new" "$release_mirror" || return
    mv "$dir.new" "$dir"
}

# ensure_release_root DIR CODENAME PACKAGES...: the root with the packages, made again when the
# list changes; removing DIR brings the release's newest packages.
ensure_release_root() {
    local dir=$1 codename=$2
    shift 2
    local stamp=$dir/.packages
    [ "$(cat "$stamp" 2>/dev/null)" = "$codename $*" ] && return 0
    echo "Making a Debian $codename root in $dir"
    make_root "$dir" "$codename" "$@" || return
    echo "$codename $*" >"$stamp"
}

# test_on_release N: ./test, with what ./test installs already in the root, on a clone of the
# working tree's commit in a Debian N root (build/debianN/root); then the package this machine
# builds, installed with apt into a fresh Debian N root and started there. What the suite
# measured: build/debianN/test-results.md.
test_on_release() {
    local number=$1 codename
    codename=$(release_codename "$number") || return
    local dir=$root/build/debian$number status=0
    local system=$dir/root source=/src/tqx-r27
    timed "debian $number: root" ensure_release_root "$system" "$codename" \
        git "${build_packages[@]}" "${test_packages[@]}" || return
    [ -z "$(git -C "$root" status --porcelain)" ] ||
        echo "Uncommitted changes are not in the run: it tests the commit $(git -C "$root" rev-parse --short HEAD)"
    # A clone kept between runs, so that its builds are incremental; only the commit is fetched.
    [ -d "$system$source/.git" ] || git clone -q --no-checkout "$root" "$system$source"
    git -C "$system$source" fetch -q "$root" HEAD
    git -C "$system$source" checkout -q --force --detach FETCH_HEAD
    git -C "$system$source" clean -q -f -d -x -e /build/
    timed "debian $number: ./test in the root" in_root "$system" ${CI:+CI=$CI} bash -c "cd $source && ./test" || status=1
    [ ! -f "$system$source/build/test-results.md" ] || cp "$system$source/build/test-results.md" "$dir/test-results.md"
    timed "debian $number: this machine's package installed and started" package_on_release "$number" "$codename" || status=1
    echo "Figures of the run on Debian $number: build/debian$number/test-results.md"
    return $status
}

# package_on_release N CODENAME: the package as ./package builds it here, installed with apt into
# a fresh root of Debian N by tests/package/package_test.sh (which starts the program until its
# window shows, offscreen and on an X server of its own), then the command against a loopback peer.
package_on_release() {
    local number=$1 codename=$2
    local dir=$root/build/debian$number
    local system=$dir/package-root
    "$root/package" >/dev/null || return
    local deb
    deb=$(ls "$root"/build/package/tqx-r27_*.deb) || return
    # The probe the package test loads into the program, from this machine's test build.
    configure_and_build "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return
    make_root "$system" "$codename" xvfb xauth libxml2-utils desktop-file-utils python3 || return
    mkdir -p "$system/package/deb" "$system/package/probe"
    cp "$deb" "$system/package/deb/"
    cp -r "$root/build/test/tests/package/plugins/." "$system/package/probe/"
    cp "$root/tests/package/package_test.sh" "$system/package/"
    local version app_id title status=0
    version=$(dpkg-deb -f "$deb" Version)
    app_id=$(dpkg-deb -c "$deb" | sed -n 's|.*/usr/share/metainfo/\(.*\)\.metainfo\.xml$|\1|p')
    title=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/applications/$app_id.desktop" | sed -n 's/^Name=//p' | head -1)
    in_root "$system" bash -euc '
        apt-get update -qq
        # The command answers a line from a peer on the loopback, as a script would run it.
        check_command() {
            python3 -c "
import socket, subprocess, sys
peer = socket.create_server((\"127.0.0.1\", 0))
command = subprocess.Popen([\"tqx-r27-line\", \"127.0.0.1\", str(peer.getsockname()[1]), \"--send\", \"ping\", \"--receive\"],
                           stdout=subprocess.PIPE, text=True)
connection, _ = peer.accept()
assert connection.makefile(\"rb\").readline() == b\"ping\\r\\n\", \"the peer got no ping line\"
connection.sendall(b\"pong\\r\\n\")
output, _ = command.communicate(timeout=60)
assert command.returncode == 0 and output == \"pong\\n\", (command.returncode, output)
print(\"tqx-r27-line sent ping to a loopback peer and printed its answer pong\")"
        }
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /package/deb/*.deb >/dev/null
        echo "apt-get installed $(dpkg-query -W -f="\${Package} \${Version}" tqx-r27) on Debian $(cat /etc/debian_version)"
        check_command
        apt-get purge -y -qq tqx-r27 >/dev/null
        # Installed again, started, checked and purged by the package test.
        /package/package_test.sh /package/deb "$@"' package "$app_id" "$version" "$title" /package/probe || status=$?
    [ $status -ne 0 ] || rm -rf "$system"
    return $status
}
