#!/usr/bin/env bash
# Every exit-status table in the docs against qvrxdiag's own list (its
# --help): the same statuses, in the same order, each row's meaning starting
# with the tool's.
#   check_exit_statuses.sh QVRXDIAG SOURCE [RUNNER...]
set -euo pipefail
tool=$1 source=$2
shift 2
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# "  130  interrupted (Ctrl-C)" under "Exit status:", as "130<TAB>interrupted (Ctrl-C)".
listed=$("$@" "$tool" --help | tr -d '\r' |
         sed -n '/^Exit status:/,/^$/s/^  \([0-9][0-9]*\) *\(.*\)$/\1\t\2/p')
[ "$(wc -l <<<"$listed")" -ge 4 ] || fail "qvrxdiag --help lists no exit statuses: '$listed'"

# The table's rows "| 130 | interrupted (Ctrl-C) |" below the heading HEADING.
table() {  # table FILE HEADING
  awk -v heading="$2" '$0 == heading { inside = 1; next }
       inside && /^\| *[0-9]+ *\|/ { sub(/^\| */, ""); sub(/ *\|$/, ""); sub(/ *\| */, "\t"); print; rows++; next }
       inside && rows && !/^\|/ { exit }' "$1"
}

for doc in "docs/qvrxdiag.md:### Exit status" "docs/windows-kit/README.md:### Exit status"; do
  file=$source/${doc%%:*} heading=${doc#*:}
  rows=$(table "$file" "$heading")
  [ -n "$rows" ] || { fail "${doc%%:*}: no table under '$heading'"; continue; }
  [ "$(cut -f1 <<<"$rows")" = "$(cut -f1 <<<"$listed")" ] ||
    fail "${doc%%:*} lists the statuses $(cut -f1 <<<"$rows" | paste -sd' '), qvrxdiag $(cut -f1 <<<"$listed" | paste -sd' ')"
  while IFS=$'\t' read -r code meaning; do
    row=$(awk -F'\t' -v c="$code" '$1 == c { print $2 }' <<<"$rows")
    [[ "${row,,}" == "${meaning,,}"* ]] ||
      fail "${doc%%:*}: status $code reads '$row', qvrxdiag's '$meaning'"
  done <<<"$listed"
done
[ $status -eq 0 ] && echo "ok: the exit-status tables of the docs"
exit $status
