#!/usr/bin/env bash
# The package as a user gets it: unpacked, every file where the desktop entry and the
# metainfo say, and the program starts and shows its window. As root it also installs
# the package for real, starts the installed program from its entry, and purges it.
# A package of another architecture is started through the emulator that follows, and not
# installed here.
# Usage: package_test.sh PACKAGE_DIR APP_ID VERSION TITLE PROBE_PLUGIN_DIR [EMULATOR...]
set -euo pipefail

package_dir=$1 app_id=$2 version=$3 title=$4 probe_dir=$5
emulator=("${@:6}")
icon_sizes=(16 24 32 48 64 128 256)
# Seconds a start may take; emulated, several times as long.
start_limit=60
[ ${#emulator[@]} -eq 0 ] || start_limit=180
# The window's own icon, built in: the sizes that a window manager and a taskbar draw.
window_icon_sizes=(16 24 32 48 64)

fail() { echo "FAIL: $*" >&2; exit 1; }

shopt -s nullglob
packages=("$package_dir"/tqx-r27_"$version"_*.deb)
shopt -u nullglob
[ ${#packages[@]} -eq 1 ] || fail "expected one package tqx-r27_${version}_*.deb in $package_dir, found ${#packages[@]}"
package=$(realpath "${packages[0]}")

scratch=$(mktemp -d)
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# entry_value FILE KEY: a key of the [Desktop Entry] group.
entry_value() {
    awk -F= -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}
# xml_values FILE XPATH: each text the path selects, one per line.
xml_values() { xmllint --xpath "$2" "$1" 2>/dev/null | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' || true; }
# png_size FILE: width x height from the header.
png_size() { printf '%dx%d' "0x$(od -An -tx1 -j16 -N4 "$1" | tr -d ' ')" "0x$(od -An -tx1 -j20 -N4 "$1" | tr -d ' ')"; }

# check_tree ROOT: the files of an installed or unpacked package under ROOT/usr.
check_tree() {
    local usr=$1/usr
    local entry=$usr/share/applications/$app_id.desktop
    local metainfo=$usr/share/metainfo/$app_id.metainfo.xml
    [ -f "$entry" ] || fail "no desktop entry $entry"
    [ -f "$metainfo" ] || fail "no metainfo $metainfo"

    [ "$(entry_value "$entry" Name)" = "$title" ] || fail "the entry's Name is not '$title'"
    local exec icon
    exec=$(entry_value "$entry" Exec)
    icon=$(entry_value "$entry" Icon)
    [ -x "$usr/bin/$exec" ] || fail "the entry's Exec=$exec is not a program in $usr/bin"
    [ "$icon" = "$app_id" ] || fail "the entry's Icon=$icon is not the id $app_id"
    # On X11 Qt names the window's class instance after the program, so the desktop finds the entry by it.
    [ "$(entry_value "$entry" StartupWMClass)" = "$exec" ] || fail "the entry's StartupWMClass is not the program $exec"
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
    for size in "${icon_sizes[@]}"; do
        local png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
        [ -f "$png" ] || fail "no ${size}x${size} icon $png"
        [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
    done

    [ "$(xml_values "$metainfo" '/component/id/text()')" = "$app_id" ] || fail "the metainfo's id is not $app_id"
    [ "$(xml_values "$metainfo" '/component/launchable[@type="desktop-id"]/text()')" = "$app_id.desktop" ] ||
        fail "the metainfo's launchable is not $app_id.desktop"
    local binary
    binary=$(xml_values "$metainfo" '/component/provides/binary/text()')
    [ "$binary" = "$exec" ] || fail "the metainfo provides '$binary', the entry starts '$exec'"
    [ "$(xml_values "$metainfo" 'string(/component/releases/release[1]/@version)')" = "$version" ] ||
        fail "the metainfo's latest release is not $version"
    # The command beside the window, with its manual page, answering with the package's version.
    [ -x "$usr/bin/tqx-r27-line" ] || fail "no command $usr/bin/tqx-r27-line"
    [ -f "$usr/share/man/man1/tqx-r27-line.1.gz" ] || fail "no manual page of tqx-r27-line"
    [ -f "$usr/share/bash-completion/completions/tqx-r27-line" ] || fail "no bash completion of tqx-r27-line"
    [ "$("${emulator[@]}" "$usr/bin/tqx-r27-line" --version)" = "tqx-r27-line $version" ] || fail "tqx-r27-line --version is not $version"
    echo "files in place under $usr: $exec, tqx-r27-line, $app_id.desktop, $app_id.metainfo.xml, icons ${icon_sizes[*]} and scalable"
}

# start_until_shown PLATFORM PROGRAM [ENV...]: runs the program; the probe reports its
# window once shown, then closes it, and the program must end by itself with status 0.
start_until_shown() {
    local platform=$1 program=$2
    shift 2
    local report=$scratch/report status=0
    # Under a French locale, where Qt's translations make its own texts French.
    env LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 LANGUAGE=fr "$@" QT_QPA_PLATFORM="$platform" QT_PLUGIN_PATH="$probe_dir" QT_QPA_GENERIC_PLUGINS=windowprobe \
        timeout --kill-after=5 "$start_limit" "${emulator[@]}" "$program" >"$report" || status=$?
    sed "s/^/$platform: /" "$report"
    [ "$status" -eq 0 ] || fail "$program ended with status $status on $platform"
    grep -qx "shown: yes" "$report" || fail "$program showed no window on $platform"
    grep -qx "desktop file name: $app_id" "$report" || fail "the desktop file name is not $app_id"
    grep -qx "application name: $title" "$report" || fail "the application name is not '$title'"
    grep -qx "application version: $version" "$report" || fail "the application version is not $version"
    ! grep "^title: " "$report" | grep -qF "$version" || fail "the window's caption shows the version"
    grep -qx "icon sizes: ${window_icon_sizes[*]}" "$report" || fail "the window icon is not in the sizes ${window_icon_sizes[*]}"
    if [ -d /usr/share/qt6/translations ] && compgen -G "/usr/share/qt6/translations/qtbase_fr.qm" >/dev/null; then
        grep -qx "qt text for Cancel: Annuler" "$report" || fail "Qt's own texts are not French under a French locale"
    fi
}

# start_everywhere PROGRAM [ENV...]: offscreen, and on an X server of the test's own
# when Xvfb is there, where the window icon goes to the X server.
start_everywhere() {
    start_until_shown offscreen "$@"
    if ! command -v Xvfb >/dev/null; then
        echo "no Xvfb: the program is not started on an X server"
        return
    fi
    local display_file=$scratch/display
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$display_file" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || fail "Xvfb gave no display"
    start_until_shown xcb "$@" DISPLAY=":$(cat "$display_file")"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    xvfb=
}

# One package test at a time on this machine, whichever build's test it is: its real
# installation and purge change the system's packages and put the program and its icons
# where another run's checks would find them. Where the lock cannot be opened, no lock.
lock=/run/lock/tqx-r27-package-test.lock
if { exec 9>>"$lock"; } 2>/dev/null || { exec 9<"$lock"; } 2>/dev/null; then
    flock --wait 600 9 || fail "another package test kept the machine for 10 minutes"
fi

# Unpacked into a scratch folder, the desktop's data found there first.
dpkg-deb -x "$package" "$scratch/root"
check_tree "$scratch/root"
start_everywhere "$scratch/root/usr/bin/$(entry_value "$scratch/root/usr/share/applications/$app_id.desktop" Exec)" \
    XDG_DATA_DIRS="$scratch/root/usr/share:/usr/share" XDG_DATA_HOME="$scratch/home/share" HOME="$scratch/home"

architecture=$(dpkg-deb -f "$package" Architecture)
if [ "$architecture" != all ] && [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    echo "a package for $architecture: not installed for real on this $(dpkg --print-architecture) machine"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed for real"
    exit 0
fi
if dpkg-query -W -f='${Status}' tqx-r27 2>/dev/null | grep -q "install ok installed"; then
    echo "tqx-r27 is already installed here: left as it is, not installed for real"
    exit 0
fi

# Installed for real as a user installs it, then purged with whatever apt brought for it,
# so that the system ends with the packages it had. Others may install packages meanwhile:
# only what this installation brings is compared.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
mapfile -t brought < <(apt-get -s install "$package" | awk '/^Inst / { print $2 }')
printf '%s\n' "${brought[@]}" | grep -qx tqx-r27 || fail "apt would not install tqx-r27 from $package"
echo "apt brings: ${brought[*]}"
purge() {
    apt_get purge "${brought[@]}" >/dev/null || true
    cleanup
}
trap purge EXIT
apt_get install "$package"
check_tree ""
# The entry's Exec line, as the desktop starts it: a program found on the PATH.
exec_line=$(entry_value /usr/share/applications/"$app_id".desktop Exec)
installed=$(command -v "$exec_line") || fail "the entry's Exec=$exec_line is not on the PATH"
[ "$installed" = "/usr/bin/$exec_line" ] || fail "Exec=$exec_line starts $installed, not /usr/bin/$exec_line"
desktop-file-validate /usr/share/applications/"$app_id".desktop
start_everywhere "$installed" HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/share"
apt_get purge "${brought[@]}"
trap cleanup EXIT
for name in "${brought[@]}"; do
    ! dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | grep -q '^[a-z][^n]' ||
        fail "$name is still on the system after the purge"
done
[ ! -e /usr/bin/"$exec_line" ] && [ ! -e /usr/share/applications/"$app_id".desktop ] || fail "files remain after the purge"
echo "installed with apt-get, started from the entry's Exec line, purged with what apt brought: the system's packages as before"
