#!/bin/bash
# The bash completion offers every option that --help lists, and no option as an option's value.
# Usage: completion_test.sh PROGRAM COMPLETION

program=$1 completion=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed: skipped"; exit 77; }
source /usr/share/bash-completion/bash_completion
source "$completion"

# Completes the command line given as words, the last one being completed.
complete_words() {
    COMP_WORDS=(tqx-r27-line "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tqx_r27_line tqx-r27-line "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

listed=$("$program" --help | grep -oE '(^| )(--[a-z][a-z-]*|-[a-zA-Z])\b' | tr -d ' ' | sort -u)
[ -n "$listed" ] || fail "--help lists no option"
complete_words 127.0.0.1 1470 -
for option in $listed; do
    printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$option" || fail "$option is not completed"
done
complete_words 127.0.0.1 1470 --receive-
[ "${#COMPREPLY[@]}" -eq 3 ] || fail "--receive- completes to ${COMPREPLY[*]}"
for option in --read-timeout --connect-timeout --timeout --receive-lines --receive-until --expect --no-answer-prefix --send; do
    complete_words 127.0.0.1 1470 "$option" ""
    [ "${#COMPREPLY[@]}" -eq 0 ] || fail "the value of $option completes to ${COMPREPLY[*]}"
done
echo "every option of --help completes: $(echo $listed)"
