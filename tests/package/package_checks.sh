#!/usr/bin/env bash
# One distribution check of the package: lintian on the .deb, or the desktop entry or the
# metainfo from inside it through their validators. Any finding fails, hints and
# pedantic notes included.
# Usage: package_checks.sh lintian|desktop-entry|metainfo PACKAGE_DIR APP_ID VERSION
set -euo pipefail

check=$1 package_dir=$2 app_id=$3 version=$4
declare -A tools=([lintian]=lintian [desktop-entry]=desktop-file-validate [metainfo]=appstreamcli)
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
    lintian --info --fail-on error,warning "$package"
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
    ! grep -qE '^[EWIP]: ' <<<"$findings"
    ;;
esac
