#!/usr/bin/env bash
# installer_tables.sh PACKAGE VERSION TITLE PUBLISHER PROGRAMS APPLICATION_ID: the Windows Installer package
# read back by msitools as Windows Installer reads it: its product, its upgrade code, its files
# (PROGRAMS, comma-separated), its one shortcut, its entry in Programs and Features, and nothing
# that would write elsewhere (registry, services, file types, desktop, autostart).
set -uo pipefail
package=$1 version=$2 title=$3 publisher=$4
IFS=, read -r -a programs <<<"$5"
icon="$6.ico"

# Every release carries this code: with another, Windows Installer would take a new version
# for another product and install it beside the old one.
upgrade_code="{83AE3238-502A-4AEB-84A5-5F0BCF881FAA}"

[ -f "$package" ] || { echo "FAIL: no package $package"; exit 1; }
package=$(realpath "$package")
# msiinfo writes the binary streams of an exported table (the icon) into the folder it runs in.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A table's rows, tab-separated, without msiinfo's three header lines; none for a missing table.
rows() {
    msiinfo export "$package" "$1" 2>/dev/null | tail -n +4 | tr -d '\r'
}

property() {
    rows Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'
}

expect_property() {
    local value
    value=$(property "$1")
    [ "$value" = "$2" ] || fail "property $1 is '$value', not '$2'"
}

expect_no_rows() {
    local found
    found=$(rows "$1")
    [ -z "$found" ] || fail "table $1 has rows: $found"
}


expect_property ProductName "$title"
expect_property ProductVersion "$version"
expect_property Manufacturer "$publisher"
expect_property UpgradeCode "$upgrade_code"
expect_property ALLUSERS 1
expect_property ARPNOMODIFY 1
expect_property ARPNOREPAIR 1
expect_property ARPPRODUCTICON "$icon"
[[ "$(property ProductCode)" =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] ||
    fail "product code '$(property ProductCode)' is no upper-case GUID"

# The summary: a 64-bit package whose files are compressed inside it.
summary=$(msiinfo suminfo "$package")
grep -q '^Template: x64;' <<<"$summary" || fail "not a 64-bit package: $(grep '^Template' <<<"$summary")"
grep -Eq '^Word count: 2 ' <<<"$summary" || grep -Eq '^Source: 2 ' <<<"$summary" ||
    fail "files not compressed inside the package: $(grep -E '^(Word count|Source)' <<<"$summary")"

# The program folder under the 64-bit Program Files, and no folder on a desktop or in Startup.
directories=$(rows Directory)
grep -qxF "INSTALLFOLDER	ProgramFiles64Folder	$title" <<<"$directories" ||
    fail "no folder '$title' in ProgramFiles64Folder: $directories"
grep -Eq '^(DesktopFolder|StartupFolder|CommonDesktopFolder)	' <<<"$directories" &&
    fail "a desktop or Startup folder: $directories"

# Exactly the programs, each the key of its own 64-bit component.
files=$(rows File | cut -f3 | sort)
expected=$(printf '%s\n' "${programs[@]}" | sort)
[ "$files" = "$expected" ] || fail "files are '$files', not '$expected'"
# (Tabs are whitespace to read, which would merge empty fields: cut keeps them.)
while read -r row; do
    component=$(cut -f1 <<<"$row") directory=$(cut -f3 <<<"$row") attributes=$(cut -f4 <<<"$row")
    [ "$directory" = INSTALLFOLDER ] || fail "component $component in $directory"
    (( (attributes & 256) != 0 )) || fail "component $component is not 64-bit ($attributes)"
    [ -n "$(cut -f6 <<<"$row")" ] || fail "component $component has no key path"
done < <(rows Component)

# One shortcut, in the Start menu, to the first program, with the icon and the working folder.
shortcuts=$(rows Shortcut)
[ "$(grep -c . <<<"$shortcuts")" = 1 ] || fail "not one shortcut: $shortcuts"
directory=$(cut -f2 <<<"$shortcuts") name=$(cut -f3 <<<"$shortcuts") target=$(cut -f5 <<<"$shortcuts")
shortcut_icon=$(cut -f9 <<<"$shortcuts") index=$(cut -f10 <<<"$shortcuts") workdir=$(cut -f12 <<<"$shortcuts")
[ "$directory" = ProgramMenuFolder ] || fail "shortcut in $directory"
[ "$name" = "$title" ] || fail "shortcut named '$name'"
main_file=$(rows File | awk -F'\t' -v name="${programs[0]}" '$3 == name { print $1 }')
[ "$target" = "[#$main_file]" ] || fail "shortcut target '$target', not the file [#$main_file] (an advertised shortcut names a feature)"
[ "$shortcut_icon" = "$icon" ] && [ "$index" = 0 ] || fail "shortcut icon '$shortcut_icon' $index"
[ "$workdir" = INSTALLFOLDER ] || fail "shortcut working folder '$workdir'"
rows Icon | cut -f1 | grep -qxF "$icon" || fail "no icon $icon in the package"

# Nothing written elsewhere: no registry value, no service, no file type, no environment.
for table in Registry ServiceInstall ServiceControl Extension ProgId Verb MIME TypeLib Environment \
    IniFile RemoveRegistry CustomAction; do
    expect_no_rows "$table"
done

# A later version refuses this one, any earlier one is replaced: the downgrade's launch condition
# and the removal of the earlier product before this one is installed.
rows LaunchCondition | grep -q "^NOT WIX_DOWNGRADE_DETECTED	.*$title" || fail "no refusal of a downgrade: $(rows LaunchCondition)"
rows InstallExecuteSequence | grep -q '^RemoveExistingProducts	' || fail "no RemoveExistingProducts"
upgrades=$(rows Upgrade)
grep -q "^$upgrade_code	.*	WIX_UPGRADE_DETECTED$" <<<"$upgrades" || fail "no upgrade row: $upgrades"
grep -q "^$upgrade_code	.*	WIX_DOWNGRADE_DETECTED$" <<<"$upgrades" || fail "no downgrade row: $upgrades"

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed for $package"
    exit 1
fi
echo "installer_tables: every check passed for $package"
