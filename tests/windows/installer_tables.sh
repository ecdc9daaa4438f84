#!/usr/bin/env bash
# installer_tables.sh PACKAGE VERSION TITLE PUBLISHER PROGRAMS APPLICATION_ID: the Windows Installer package
# read back by msitools as Windows Installer reads it: its product, its upgrade code, its files
# (PROGRAMS, comma-separated, each with the version VERSION and French's language), its one
# shortcut, its entry in Programs and Features, the command's folder on the PATH, the remembered
# folder, the Windows 10 condition, and nothing that would write elsewhere (other registry
# values, services, file types, desktop, autostart).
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
expect_property ARPURLINFOABOUT "https://tqx-r27.example/"
expect_property ARPHELPLINK "https://tqx-r27.example/"
expect_property ProductLanguage 1036
[[ "$(property ProductCode)" =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] ||
    fail "product code '$(property ProductCode)' is no upper-case GUID"

# The summary: a 64-bit package whose files are compressed inside it.
summary=$(msiinfo suminfo "$package")
# The language is the product's, French of France.
grep -qx 'Template: x64;1036' <<<"$summary" || fail "not a 64-bit French package: $(grep '^Template' <<<"$summary")"
# Its texts are Windows-1252, and the database says so: a neutral one is read in the machine's
# own code page.
codepage=$(msiinfo export "$package" _ForceCodepage 2>/dev/null | tr -d '\r' | awk -F'\t' '$2 == "_ForceCodepage" { print $1 }')
[ "$codepage" = 1252 ] || fail "the database's code page is '$codepage', not 1252"
grep -Eq '^Word count: 2 ' <<<"$summary" || grep -Eq '^Source: 2 ' <<<"$summary" ||
    fail "files not compressed inside the package: $(grep -E '^(Word count|Source)' <<<"$summary")"

# The program folder under the 64-bit Program Files, and no folder on a desktop or in Startup.
directories=$(rows Directory)
grep -qxF "INSTALLFOLDER	ProgramFiles64Folder	$title" <<<"$directories" ||
    fail "no folder '$title' in ProgramFiles64Folder: $directories"
grep -Eq '^(DesktopFolder|StartupFolder|CommonDesktopFolder)	' <<<"$directories" &&
    fail "a desktop or Startup folder: $directories"

# Exactly the programs, each the key of its own 64-bit component, and beside them the licence
# and the command's readme, in Windows' line ends.
documents=(LICENSE.txt README.txt)
files=$(rows File | cut -f3 | sort)
expected=$(printf '%s\n' "${programs[@]}" "${documents[@]}" | sort)
[ "$files" = "$expected" ] || fail "files are '$files', not '$expected'"
msiextract -C "$scratch/files" "$package" >/dev/null || fail "msiextract cannot read the package"
for document in "${documents[@]}"; do
    extracted=$(find "$scratch/files" -name "$document" -print -quit)
    [ -n "$extracted" ] || { fail "no $document in the package's cabinet"; continue; }
    [ "$(grep -c $'\r$' "$extracted")" = "$(wc -l <"$extracted")" ] || fail "$document has lines without CR LF"
done
extracted_licence=$(find "$scratch/files" -name LICENSE.txt -print -quit)
[ -n "$extracted_licence" ] && { grep -q 'All rights reserved' "$extracted_licence" || fail "LICENSE.txt is not the licence"; }
extracted_readme=$(find "$scratch/files" -name README.txt -print -quit)
[ -n "$extracted_readme" ] && { grep -q 'tqx-r27-line --help' "$extracted_readme" || fail "README.txt does not point at --help"; }
# Versioned files, as their version records say, and so without hash rows.
while read -r row; do
    [[ " ${documents[*]} " == *" $(cut -f3 <<<"$row") "* ]] && continue
    file=$(cut -f1 <<<"$row") name=$(cut -f3 <<<"$row") file_version=$(cut -f5 <<<"$row") language=$(cut -f6 <<<"$row")
    [ "$file_version" = "$version" ] || fail "$name has the version '$file_version', not $version"
    [ "$language" = 1036 ] || fail "$name has the language '$language', not 1036"
    rows MsiFileHash | cut -f1 | grep -qxF "$file" && fail "$name is versioned and has a hash row"
done < <(rows File)
# (Tabs are whitespace to read, which would merge empty fields: cut keeps them.)
while read -r row; do
    component=$(cut -f1 <<<"$row") directory=$(cut -f3 <<<"$row") attributes=$(cut -f4 <<<"$row")
    [ "$directory" = INSTALLFOLDER ] || fail "component $component in $directory"
    (( (attributes & 256) != 0 )) || fail "component $component is not 64-bit ($attributes)"
    [ -n "$(cut -f6 <<<"$row")" ] || fail "component $component has no key path"
done < <(rows Component)

# Two shortcuts in the Start menu: the first program's, with the icon and the working folder,
# and the command's readme.
all_shortcuts=$(rows Shortcut)
[ "$(grep -c . <<<"$all_shortcuts")" = 2 ] || fail "not two shortcuts: $all_shortcuts"
readme_file=$(rows File | awk -F'\t' '$3 == "README.txt" { print $1 }')
readme_shortcut=$(awk -F'\t' -v target="[#$readme_file]" '$5 == target' <<<"$all_shortcuts")
[ -n "$readme_shortcut" ] || fail "no shortcut to the file [#$readme_file]: $all_shortcuts"
[ "$(cut -f2 <<<"$readme_shortcut")" = ProgramMenuFolder ] || fail "the readme's shortcut in $(cut -f2 <<<"$readme_shortcut")"
[ "$(cut -f3 <<<"$readme_shortcut")" = "$title line command" ] || fail "the readme's shortcut named '$(cut -f3 <<<"$readme_shortcut")'"
shortcuts=$(awk -F'\t' -v target="[#$readme_file]" '$5 != target' <<<"$all_shortcuts")
directory=$(cut -f2 <<<"$shortcuts") name=$(cut -f3 <<<"$shortcuts") target=$(cut -f5 <<<"$shortcuts")
shortcut_icon=$(cut -f9 <<<"$shortcuts") index=$(cut -f10 <<<"$shortcuts") workdir=$(cut -f12 <<<"$shortcuts")
[ "$directory" = ProgramMenuFolder ] || fail "shortcut in $directory"
[ "$name" = "$title" ] || fail "shortcut named '$name'"
main_file=$(rows File | awk -F'\t' -v name="${programs[0]}" '$3 == name { print $1 }')
[ "$target" = "[#$main_file]" ] || fail "shortcut target '$target', not the file [#$main_file] (an advertised shortcut names a feature)"
[ "$shortcut_icon" = "$icon" ] && [ "$index" = 0 ] || fail "shortcut icon '$shortcut_icon' $index"
[ "$workdir" = INSTALLFOLDER ] || fail "shortcut working folder '$workdir'"
rows Icon | cut -f1 | grep -qxF "$icon" || fail "no icon $icon in the package"

# Nothing written elsewhere: no other registry value, no service, no file type.
for table in ServiceInstall ServiceControl Extension ProgId Verb MIME TypeLib IniFile RemoveRegistry; do
    expect_no_rows "$table"
done

sequence() {
    rows "$1" | awk -F'\t' -v action="$2" '$1 == action { print $3 }'
}
condition() {
    rows "$1" | awk -F'\t' -v action="$2" '$1 == action { print $2 }'
}
# between TABLE ACTION AFTER BEFORE: ACTION is sequenced after AFTER and before BEFORE.
between() {
    local at after before
    at=$(sequence "$1" "$2") after=$(sequence "$1" "$3") before=$(sequence "$1" "$4")
    [ -n "$at" ] && [ -n "$after" ] && [ -n "$before" ] && ((after < at && at < before)) ||
        fail "$2 is not between $3 and $4 in $1 ($after < $at < $before)"
}

# The command's folder at the end of the system PATH, set on install and taken out on removal.
command_component=$(rows File | awk -F'\t' '$3 == "tqx-r27-line.exe" { print $2 }')
[ "$(rows Environment | cut -f2-)" = "=-*PATH	[~];[INSTALLFOLDER]	$command_component" ] ||
    fail "not the command's folder on the system PATH: $(rows Environment)"
between InstallExecuteSequence WriteEnvironmentStrings InstallFiles InstallFinalize
between InstallExecuteSequence RemoveEnvironmentStrings InstallValidate InstallFiles

# The folder is kept in one registry value (HKLM, 64-bit) and read back before the folders are
# resolved, unless one is given.
key="Software\\$publisher\\$title"
[ "$(rows Registry | cut -f2-5)" = "2	$key	InstallFolder	[INSTALLFOLDER]" ] ||
    fail "not the one remembered folder in the registry: $(rows Registry)"
locator=$(rows AppSearch | awk -F'\t' '$1 == "REMEMBERED_FOLDER" { print $2 }')
[ "$(rows RegLocator | awk -F'\t' -v id="$locator" '$1 == id' | cut -f2-5)" = "2	$key	InstallFolder	18" ] ||
    fail "the remembered folder is not read back from $key: $(rows RegLocator)"
actions=$(rows CustomAction)
# Type 51 sets a property (the higher bits only change what the log shows).
while IFS=$'\t' read -r action property value; do
    row=$(awk -F'\t' -v action="$action" '$1 == action' <<<"$actions")
    (($(cut -f2 <<<"$row") % 64 == 51)) && [ "$(cut -f3-4 <<<"$row")" = "$property	$value" ] ||
        fail "$action does not set $property to $value: $row"
done <<<"TakeRememberedFolder	INSTALLFOLDER	[REMEMBERED_FOLDER]
SetInstallLocation	ARPINSTALLLOCATION	[INSTALLFOLDER]"
[ "$(grep -c . <<<"$actions")" = 2 ] || fail "other custom actions: $actions"
for table in InstallUISequence InstallExecuteSequence; do
    between $table TakeRememberedFolder AppSearch CostFinalize
    [ "$(condition $table TakeRememberedFolder)" = "REMEMBERED_FOLDER AND NOT INSTALLFOLDER" ] ||
        fail "the remembered folder is taken in $table when '$(condition $table TakeRememberedFolder)'"
done
between InstallExecuteSequence SetInstallLocation CostFinalize RegisterProduct
between InstallExecuteSequence RemoveExistingProducts InstallValidate InstallInitialize

# Windows 10 or later: the build number Windows keeps, read from the 64-bit registry.
rows LaunchCondition | grep -qxF "Installed OR WINDOWS_BUILD >= 10240	$title demande Windows 10 ou une version plus récente de Windows." ||
    fail "no refusal of Windows before 10: $(rows LaunchCondition)"
locator=$(rows AppSearch | awk -F'\t' '$1 == "WINDOWS_BUILD" { print $2 }')
[ "$(rows RegLocator | awk -F'\t' -v id="$locator" '$1 == id' | cut -f2-5)" = \
    "2	SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion	CurrentBuildNumber	18" ] ||
    fail "the Windows build is not read from the registry: $(rows RegLocator)"
between InstallExecuteSequence LaunchConditions AppSearch CostInitialize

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
