#!/usr/bin/env bash
# Checks that every tracked C++ source and header is laid out as
# .clang-format says; changes nothing. Lists each file that differs and exits
# 1 when any does (2 when clang-format itself fails). Only tracked files are
# looked at, so what a build generates (moc output and the like) never counts.
#
#   scripts/check-format.sh          CLANG_FORMAT=clang-format-14 to pick one
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
    echo "check-format: $CLANG_FORMAT not found (scripts/setup.sh installs it)" >&2
    exit 2
fi

count=$(git ls-files -- '*.h' '*.cpp' | wc -l)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
set +e
git ls-files -z -- '*.h' '*.cpp' | xargs -0 "$CLANG_FORMAT" --style=file --dry-run -Werror 2>"$report"
status=$?
set -e
# One diagnostic per difference: "FILE:LINE:COLUMN: error: code should be
# clang-formatted [-Wclang-format-violations]".
differing=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)

if [[ -n $differing ]]; then
    echo "$differing"
    echo "check-format: $(wc -l <<<"$differing") of $count files differ; $CLANG_FORMAT -i FILE lays one out" >&2
    exit 1
fi
if ((status != 0)); then
    cat "$report" >&2
    echo "check-format: $CLANG_FORMAT failed" >&2
    exit 2
fi
echo "check-format: $count files as .clang-format says"
