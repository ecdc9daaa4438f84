#!/usr/bin/env bash
# The protections of tqx-r27.exe, read from the file as Windows' loader reads them: ASLR with
# a high-entropy address space and DEP in its DLL characteristics, and the stack protector
# built in (its support library linked into the one file, no libssp DLL beside it).
# Usage: executable_hardening.sh OBJDUMP PROGRAM LINK_MAP
set -euo pipefail

objdump=$1 program=$2 map=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$program")
characteristics=$(awk '/^DllCharacteristics/ { found = 1; next } found && /^\t\t\t\t\t[A-Z_]+$/ { print $1; next } found { exit }' <<<"$headers")
echo "DllCharacteristics: $(echo $characteristics)"
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qx "$flag" <<<"$characteristics" || fail "$program lacks $flag"
done

imports=$(awk '/DLL Name:/ { print $3 }' <<<"$headers")
echo "imports: $(echo $imports)"
! grep -qi 'ssp' <<<"$imports" || fail "$program loads the stack protector's library from a DLL"

# The program is stripped; its link map names the objects that call the stack protector's
# failure handler, which is linked in only when some function checks its canary.
grep -q '(__stack_chk_fail)' "$map" || fail "no function of $program is stack-protected (no __stack_chk_fail in $map)"
echo "stack protector: its support library linked in, for the canary checks of the program's functions"
