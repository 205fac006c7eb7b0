#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what the committed .clang-format makes of it.
# The formatter's output changes between major versions, so the check runs Debian 12's
# clang-format 14 only (tools/scripts/deps.sh installs it).
#   tools/scripts/format_check.sh          check every .cpp and .h git tracks or would track
#   tools/scripts/format_check.sh --fix    rewrite them in place
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
version="$(clang-format --version)"
case "$version" in
    *"version 14."*) ;;
    *) echo "format check: needs clang-format 14, found: $version" >&2; exit 1 ;;
esac
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null || find src tools tests bench fuzz -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "format check: the files above differ from .clang-format; run tools/scripts/format_check.sh --fix" >&2
    exit 1
fi
