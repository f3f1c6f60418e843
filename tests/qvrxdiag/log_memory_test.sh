#!/usr/bin/env bash
# qvrxdiag log in bounded memory: a generated log larger than the bound
# (entries, sections and dumps by the thousand, a dump of 10 MB, an entry
# with two million line ends, a line of 50 MB), read as text and as JSON
# Lines with the dumps; each run's peak resident memory stays under 64 MiB
# and its listing reaches the log's last entry.
# usage: log_memory_test.sh QVRXDIAG TIME [RUNNER...]
# (TIME: GNU time, which measures the peak; RUNNER: scripts/wine-run for the
# Windows build)
set -uo pipefail
tool=$1 time=$2
shift 2
runner=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$scratch" || exit 1
shown=(last-lines err)  # what a failed check shows
bound_kib=$((64 * 1024))


# --- The log, made of blocks written over and over ---
crlf=$'\r\n'
stamp="Wed Jun 11 09:05:07 2008"
rule=$(printf '%070d' 0 | tr 0 '*')
mixed=""
for i in $(seq 1 2000); do
  mixed+="${crlf}Tester 2.4 $stamp${crlf}${crlf}${crlf}port check $i passed"
  mixed+="${crlf}Ulmavex 1.2.0 $stamp${crlf}${crlf}${crlf}Call to GetAdaptersInfo failed."
  mixed+="--- File dump begins ---alpha $i${crlf}beta${crlf}---- File dump ends ----"
done
printf '%s' "$mixed" >mixed.part
dump=""
for i in $(seq 1 10000); do dump+="   Host Name . . . . . . . . . . . : testhost $i${crlf}"; done
printf '%s' "$dump" >dump.part
printf '%.0s\r\n' $(seq 1 32768) >empty.part
{
  printf '%s\r\n' "$rule" "        Banner" "$rule" "Log File Version : 1.2" "Start Date : $stamp" \
    " " "End Date : $stamp" " " "         "
  for _ in $(seq 1 20); do cat mixed.part; done
  printf '\r\nthe dump follows--- File dump begins ---'
  for _ in $(seq 1 20); do cat dump.part; done
  printf -- '---- File dump ends ----\r\nmany line ends'
  for _ in $(seq 1 64); do cat empty.part; done
  printf 'a long line follows\r\n'
} >big.txt
# A hole reads as zero bytes: the long line costs no writing.
truncate -s +50000000 big.txt
printf '\r\nthe end' >>big.txt
size=$(stat -c %s big.txt)
last_line=$(($(tr -cd '\n' <big.txt | wc -c) + 1))
check "the log is larger than the bound ($size bytes)" test "$size" -gt $((bound_kib * 1024))

# read ARGS...: reads the log; the status in $status, the peak in $peak
# (KiB), the listing's last lines in last-lines.
read_log() {
  "$time" -f %M -o peak timeout 300 "${runner[@]}" "$tool" log big.txt "$@" 2>err </dev/null |
    tail -n 3 | tr -d '\r' >last-lines
  status=${PIPESTATUS[0]}
  peak=$(tail -n 1 peak)
}

read_log
check "text: read, with warnings" test "$status" -eq 1
check "text: peak ${peak} KiB, under $bound_kib" test "$peak" -lt "$bound_kib"
check "text: to the last entry" grep -qxF "$(printf 'line %5d    the end' "$last_line")" last-lines
check "text: the long line warned of" test "$(tail -n 1 last-lines)" = "1 warning"

read_log --json --dumps
check "JSON Lines with the dumps: read, with warnings" test "$status" -eq 1
check "JSON Lines with the dumps: peak ${peak} KiB, under $bound_kib" test "$peak" -lt "$bound_kib"
ends_well() { jq -se '.[-1].text == "the end" and .[-2].warning == "line-too-long"' last-lines >/dev/null; }
check "JSON Lines with the dumps: to the last entry" ends_well

finish
