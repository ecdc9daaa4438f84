# Sourced by `./test --coverage`, after scripts/common.sh: the coverage report.

# The product's code folders: the channel, the window, the program, the command and the
# shipped settings.
coverage_folders=(channel window app line settings)

# report_coverage BUILD_DIR RESULTS_FILE: the line and branch coverage of the product's code
# (coverage_folders) from the counts a coverage build's tests left. Branches that only
# the compiler's exception handling adds are not counted.
report_coverage() {
    local dir=$1 results=$2
    local measured=(--root "$root" --object-directory "$dir" --exclude-throw-branches --exclude-unreachable-branches)
    local folder options=("${measured[@]}") listed=""
    for folder in "${coverage_folders[@]}"; do
        options+=(--filter "$folder/")
        listed+="${listed:+, }\`$folder/\`"
    done
    local lines branches summary
    lines=$(cd "$root" && gcovr "${options[@]}" --txt)
    branches=$(cd "$root" && gcovr "${options[@]}" --txt --branches)
    # The report itself into the build folder, not /dev/null: gcovr checks that it can write
    # its output by creating the file and then removing it, which as root removes /dev/null.
    summary=$(cd "$root" && gcovr "${options[@]}" --print-summary --txt "$dir/coverage.txt")
    # The same figures for each folder alone.
    local folders=""
    for folder in "${coverage_folders[@]}"; do
        folders+="$folder/: $(cd "$root" && gcovr "${measured[@]}" --filter "$folder/" \
            --print-summary --txt "$dir/coverage-$folder.txt" |
            grep -E '^(lines|branches):' | tr '\n' ' ')"$'\n'
    done
    echo "$lines"
    echo "$branches"
    echo "$summary"
    echo "$folders"
    {
        echo "# Coverage of the product's code by \`./test\`"
        echo
        echo "Written by \`./test --coverage\` on $(date -u '+%Y-%m-%d %H:%M UTC') at commit"
        echo "$(commit_of "$results")."
        echo "Every test of the plain build ran once in a Debug build with \`--coverage\`; gcovr counted"
        echo "$listed; the branches of exception handling are left out."
        echo
        echo '```'
        echo "$summary"
        echo '```'
        echo
        echo "By folder:"
        echo
        echo '```'
        echo -n "$folders"
        echo '```'
        echo
        echo "## Lines"
        echo
        echo '```'
        echo "$lines"
        echo '```'
        echo
        echo "## Branches"
        echo
        echo '```'
        echo "$branches"
        echo '```'
    } >"$results"
    echo "Coverage report written to $results"
}
