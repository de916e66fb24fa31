#!/usr/bin/env bash
# Keeps the naming rules true: a g_ name is a namespace-scope global, never a
# member; gf_, lf_ and lt_ name free functions, never member functions; an
# lf_ function is file-local, so no header names one. Prints file and line of
# every break and exits non-zero when there is one.
#
#   scripts/lib/naming.sh [files...]   (default: every tracked .h and .cpp)
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi

# A declaration inside a class (indented, a type before the name). Lines that
# start with a statement keyword are uses, not declarations.
TYPE='[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&]'
NOT_A_DECLARATION='^[^:]*:[0-9]+:\s+(return|else|case|default|throw|delete|co_return|goto|new)\b'

found=$(mktemp)
trap 'rm -f "$found"' EXIT
report() {
    local what=$1
    while IFS= read -r line; do
        echo "$line   <- $what"
        echo >>"$found"
    done
}

grep -nHE "^\s+${TYPE}g_[A-Za-z0-9_]+\s*(=|;|\{|\[)" "${files[@]}" |
    grep -vE "$NOT_A_DECLARATION" | report "g_ on a member" || true
# Member functions: virtual ones, ones declared in a class body (no '=' or
# '(' before the name, so calls and initialisers do not count), and
# definitions qualified by a class name (classes are UpperCamel).
grep -nHE "(virtual [^(=]*|^\s+[A-Za-z_][A-Za-z0-9_:<>*& ]*[ *&]|^[^ ].*[^:][A-Z][A-Za-z0-9_]*::)(gf|lf|lt)_[A-Za-z0-9_]+\(" \
    "${files[@]}" | grep -vE "$NOT_A_DECLARATION" | grep -v '<<' | report "prefix on a member function" || true
headers=()
for f in "${files[@]}"; do
    [[ $f == *.h ]] && headers+=("$f")
done
if [ ${#headers[@]} -gt 0 ]; then
    grep -nHE '\blf_[A-Za-z0-9_]+' "${headers[@]}" | report "lf_ in a header: file-local functions stay in their .cpp" || true
fi

if [ -s "$found" ]; then
    echo "naming rules broken (see DEVELOPING.md, Conventions)" >&2
    exit 1
fi
