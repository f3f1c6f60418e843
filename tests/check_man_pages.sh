#!/usr/bin/env bash
# The manual pages as built: each passes `mandoc -T lint` and renders with
# `man -l` without a warning; ulmavexa(3) names the thirteen exports of the
# build's export list with their ordinals, in order; qvrxdiag(1) names every
# option, step and exit status that `qvrxdiag --help` lists.
# ulmavexa(3) says of threads what docs/api.md says, word for word.
#   check_man_pages.sh MAN_DIR EXPORTS_TXT API_MD [QVRXDIAG]
set -euo pipefail
man_dir=$1 list=$2 api=$3 qvrxdiag=${4:-}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

pages=("$man_dir/ulmavexa.3")
[ -n "$qvrxdiag" ] && pages+=("$man_dir/qvrxdiag.1")
for page in "${pages[@]}"; do
  # scdoc writes a paragraph macro after each heading and before each item,
  # which mandoc skips and reports: harmless, and the only report allowed.
  lint=$(mandoc -T lint -W warning "$page" 2>&1 | grep -v 'WARNING: skipping paragraph macro: PP' || true)
  [ -z "$lint" ] || fail "mandoc on $(basename "$page"):"$'\n'"$lint"
  if ! MANWIDTH=80 man --warnings --no-hyphenation --no-justification -l "$page" >"$page.txt" 2>"$page.err" || [ -s "$page.err" ]; then
    fail "man -l $(basename "$page"): $(cat "$page.err")"
  fi
done

# What ulmavexa(3) says of threads is docs/api.md's word for word.
flat() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
threads=$(sed -n '/^- \*\*Threads\*\*: /,/^- \*\*/p' "$api" | sed '$d' |
          sed 's/^- \*\*Threads\*\*: //; s/`//g' | flat)
[ -n "$threads" ] || fail "docs/api.md has no Threads item"
# The item's first word begins a sentence in the page.
flat <"$man_dir/ulmavexa.3.txt" | grep -qF -- "${threads^}" ||
  fail "ulmavexa(3) does not say what docs/api.md says of threads: $threads"

# "7 QVRXInitLog" in the list; "int32_t QVRXInitLog(void);" then "Ordinal 7."
# in the page.
declared=$(cat "$list")
[ "$(wc -l <<<"$declared")" -eq 13 ] || fail "$list does not list thirteen exports"
documented=$(awk '/^ *int32_t QVRX[A-Za-z]*\(/ { sub(/^ *int32_t /, ""); sub(/\(.*/, ""); name = $0 }
                  /^ *Ordinal [0-9]+\./ { sub(/^ *Ordinal /, ""); sub(/\..*/, ""); print $0, name }' \
             "$man_dir/ulmavexa.3.txt")
[ "$documented" = "$declared" ] || fail "ulmavexa(3) documents:"$'\n'"$documented"

if [ -n "$qvrxdiag" ]; then
  help=$("$qvrxdiag" --help)
  page=$(cat "$man_dir/qvrxdiag.1.txt")
  while read -r option; do
    grep -qF -- "$option" <<<"$page" || fail "qvrxdiag(1) does not name the option $option"
  done < <(grep -o -- '--[a-z]\+' <<<"$help" | sort -u)
  steps=$(sed -n '/^Steps, in order:/,/^$/s/^  \([a-z-]*\) .*/\1/p' <<<"$help")
  [ "$(wc -l <<<"$steps")" -ge 10 ] || fail "no steps in qvrxdiag --help"
  # A line may end after the hyphen of a step's name: join the lines first.
  joined=$(tr -s ' \n' '  ' <<<"$page" | sed 's/- /-/g')
  for step in $steps; do
    grep -qF -- "$step" <<<"$joined" || fail "qvrxdiag(1) does not name the step $step"
  done
  codes=$(sed -n '/^Exit status:/,/^$/s/^  \([0-9][0-9]*\) .*/\1/p' <<<"$help")
  [ -n "$codes" ] || fail "no exit statuses in qvrxdiag --help"
  for code in $codes; do
    sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$man_dir/qvrxdiag.1.txt" | grep -qx " *$code" ||
      fail "qvrxdiag(1) does not list the exit status $code"
  done
fi
[ $status -eq 0 ] && echo "ok: the manual pages in $man_dir"
exit $status
