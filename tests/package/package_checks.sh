#!/usr/bin/env bash
# One distribution check of the package: lintian on the .deb, the desktop entry or the
# metainfo from inside it through their validators, or the protections every program in it
# was built with. Any finding fails, hints and pedantic notes included.
# Usage: package_checks.sh lintian|desktop-entry|metainfo|hardening PACKAGE_DIR APP_ID VERSION
set -euo pipefail

check=$1 package_dir=$2 app_id=$3 version=$4
declare -A tools=([lintian]=lintian [desktop-entry]=desktop-file-validate [metainfo]=appstreamcli
    [hardening]=hardening-check)
tool=${tools[$check]:?unknown check $check}
if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (./test installs it)"
    exit 77
fi

package=$(ls "$package_dir"/tqx-r27_"$version"_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $check in
lintian)
    # Root is how CI runs; lintian only warns about it on stderr, which is no finding.
    findings=$(lintian --info --display-info --fail-on error,warning "$package") || { echo "$findings"; exit 1; }
    echo "$findings"
    # Stripped as Debian's own packaging strips, without the compilers' .comment section.
    ! grep 'binary-has-unneeded-section' <<<"$findings"
    ;;
desktop-entry)
    dpkg-deb -x "$package" "$scratch"
    entry=$scratch/usr/share/applications/$app_id.desktop
    findings=$(desktop-file-validate "$entry" 2>&1) || { echo "$findings"; exit 1; }
    [ -z "$findings" ] || { echo "$findings"; exit 1; }
    echo "$app_id.desktop: no error, warning or hint"
    ;;
metainfo)
    dpkg-deb -x "$package" "$scratch"
    metainfo=$scratch/usr/share/metainfo/$app_id.metainfo.xml
    findings=$(appstreamcli validate --no-net --pedantic --explain "$metainfo" 2>&1) || { echo "$findings"; exit 1; }
    echo "$findings"
    # The developer is named both ways: AppStream 1.0's <developer> block, which 0.16 does not
    # know, and the <developer_name> that 1.0 deprecates; each release notes one of the two.
    ! grep -E '^[EWIP]: ' <<<"$findings" |
        grep -vE '^I: [^ ]+:[0-9]+: (unknown-tag developer|developer-name-tag-deprecated)$' | grep -q .
    ;;
hardening)
    dpkg-deb -x "$package" "$scratch"
    options=()
    # The linker marks a program for control-flow protection only when every object in it
    # is marked, the C library's start files included; Debian 12's are not, so there no
    # program can be, however it is compiled.
    start_files=$(${CXX:-c++} -print-file-name=Scrt1.o)
    if ! readelf -n "$start_files" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
        echo "$start_files is not marked for control-flow protection: hardening-check does not ask for it"
        options+=(--nocfprotection)
    fi
    # Branch protection (BTI and PAC) is arm64's; hardening-check asks for it of every program
    # where it knows the option (Debian 13). On arm64 the same holds as for control-flow
    # protection: the start files must be marked for the program to be.
    if grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1 || true)"; then
        if [ "$(dpkg-deb -f "$package" Architecture)" != arm64 ]; then
            options+=(--nobranchprotection)
        elif ! readelf -n "$start_files" 2>/dev/null | grep -q 'AArch64 feature: BTI, PAC'; then
            echo "$start_files is not marked for branch protection: hardening-check does not ask for it"
            options+=(--nobranchprotection)
        fi
    fi
    # Every optimised program is fortified, whatever the build's own rules decide. A Debug
    # build (as ./test --coverage's) is the one exception: glibc's checks need optimisation.
    ignored_tag='^$'
    if [ "${TQX_BUILD_TYPE:?the build type is not given}" = Debug ]; then
        echo "a Debug build is not optimised, so not fortified: hardening-check does not ask for it"
        options+=(--nofortify)
        ignored_tag='hardening-no-fortify-functions'
    fi
    programs=("$scratch"/usr/bin/*)
    [ -e "${programs[0]}" ] || { echo "the package has no program in /usr/bin"; exit 1; }
    status=0
    for program in "${programs[@]}"; do
        # Fails on any "no"; "unknown" is a protection that had nothing to protect.
        hardening-check "${options[@]}" "$program" || status=1
    done
    # lintian's own reading of the same, pedantic notes and hints included.
    tags=$(lintian --pedantic --display-info "$package" 2>/dev/null | grep -E '^[EWIPX]: .*hardening-' |
        grep -Ev "$ignored_tag" || true)
    if [ -n "$tags" ]; then
        echo "lintian: $tags"
        status=1
    else
        echo "lintian --pedantic -I: no hardening tag"
    fi
    exit $status
    ;;
esac
