#!/usr/bin/env bash
# qvrxdiag log, the command: its arguments and exit status, its JSON Lines
# against docs/qvrxdiag-log.schema.json, lnav reading them with the shipped
# format, all over the library's logs in logs/ and over the log of a real
# qvrxdiag run.
# usage: log_cli_test.sh QVRXDIAG LIBRARY SOURCE PYTHON3 LNAV [RUNNER...]
# (LIBRARY: what the real run loads; PYTHON3 with Debian's python3-jsonschema;
# RUNNER: scripts/wine-run for the Windows build)
set -uo pipefail
tool=$1 library=$2 source=$3 python=$4 lnav=$5
shift 5
runner=("$@")
logs=$source/tests/qvrxdiag/logs
schema=$source/docs/qvrxdiag-log.schema.json
format=$source/tools/qvrxdiag/examples/lnav/qvrxdiag_log.json
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
shown=(out err)  # what a failed check shows

# jq_holds [OPTIONS] FILTER FILE: whether the filter holds for the file's
# JSON Lines as one array (what jq prints goes nowhere, check's words do).
jq_holds() { jq -se "$@" >/dev/null; }

# run [-t TOOL] ARGS...: runs `TOOL log ARGS` in the scratch directory, for
# at most a minute, and leaves the exit status in $status, the outputs in out
# and err, with a Windows console's CR LF made LF (out.raw keeps them).
run() {
  local program=$tool
  if [ "${1:-}" = -t ]; then program=$2; shift 2; fi
  (cd "$scratch" && timeout 60 "${runner[@]}" "$program" log "$@") \
    >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
}

cp "$logs"/*.txt "$scratch/"
mkdir "$scratch/a-directory"
mkfifo "$scratch/fifo"

# --- Arguments and exit status ---

run --help
check "log --help exits 0" test "$status" -eq 0
for text in "usage: qvrxdiag log FILE [--json] [--module NAME] [--dumps]" --json --module \
            --dumps "Exit status" "  1  read, with warnings"; do
  check "log --help names '$text'" grep -qF -- "$text" "$scratch/out"
done

while IFS='|' read -r what message args; do
  read -ra words <<<"$args"
  run "${words[@]}"
  check "$what exits 2" test "$status" -eq 2
  check "$what: $message" grep -qF -- "qvrxdiag log: $message" "$scratch/err"
done <<'CASES'
no FILE|which FILE?|
an unknown option|unexpected argument '--bogus'|--bogus worked-example.txt
two files|one FILE only: 'worked-example.txt' and 'cut-off-dump.txt'|worked-example.txt cut-off-dump.txt
--module without its NAME|--module needs a NAME|worked-example.txt --module
a file that cannot be read|cannot read no-such-log.txt: |no-such-log.txt
CASES

# Anything but a regular file is refused at once: a FIFO without a writer
# does not make it wait, a device that never ends is not read.
for name in a-directory fifo /dev/zero; do
  run "$name"
  check "$name is refused at once, with 2" test "$status" -eq 2
  check "$name: the message says what it is" \
    grep -qE "^qvrxdiag log: cannot read $name: it is an? [A-Za-z ]+, not a regular file$" "$scratch/err"
  check "$name: nothing listed" test ! -s "$scratch/out"
done

run worked-example.txt
check "a log with nothing hidden exits 0" test "$status" -eq 0
check "and lists its entries" grep -qxF "line    14    Coule not open file to dump" "$scratch/out"
check "and says so" test "$(tail -n 1 "$scratch/out")" = "no warnings"
for name in cut-off-dump close-reopen reopened-elsewhere; do
  run "$name.txt"
  check "$name.txt, with warnings, exits 1" test "$status" -eq 1
  check "and counts them on its last line" grep -qxE "[0-9]+ warnings?" <(tail -n 1 "$scratch/out")
done

run worked-example.txt --module Tester
check "--module NAME keeps that module's entries" grep -qF "Port check passed" "$scratch/out"
check "and drops the others'" bash -c "! grep -qF 'Ulmavex 1.2.0' '$scratch/out'"
run --module=Tester worked-example.txt --json
check "--module=NAME, before FILE, with --json" \
  jq_holds 'map(.module // "Tester") | unique == ["Tester"]' "$scratch/out"

run cut-off-dump.txt
check "a dump is listed by its size" grep -qxF "line    14  dump, 5 lines, 120 bytes, no end marker" "$scratch/out"
check "without its text" bash -c "! grep -qF 'Windows IP' '$scratch/out'"
run cut-off-dump.txt --dumps
check "--dumps adds its text" grep -qF "| Windows IP Configuration" "$scratch/out"

# The reader loads no library: a copy of the program alone reads a log.
mkdir "$scratch/alone"
cp "$tool" "$scratch/alone/"
run -t "$scratch/alone/$(basename "$tool")" worked-example.txt
check "the reader runs without the library beside it" test "$status" -eq 0

# --- JSON Lines, the schema and lnav ---

# lnav keeps its settings under a HOME of our own (without one it writes them
# into the current directory); -I adds a configuration directory holding
# only the shipped format.
mkdir -p "$scratch/home" "$scratch/lnav/formats/qvrxdiag"
cp "$format" "$scratch/lnav/formats/qvrxdiag/"
# lnav_reads FILE: lnav finds the format for every line of FILE and reads the
# fields as the reader wrote them.
lnav_reads() {
  local query="SELECT log_time, log_level, type, line, module, version, log_body AS text,
                      warning FROM qvrxdiag_log"
  (cd "$scratch" && HOME=$scratch/home timeout 60 "$lnav" -N -n -I "$scratch/lnav" \
     -c ";$query" -c ':write-json-to -' "$1") >"$scratch/lnav.json" 2>"$scratch/lnav.err" ||
    return 1
  [ ! -s "$scratch/lnav.err" ] || { cat "$scratch/lnav.err"; return 1; }
  jq -s '[.[] | {log_time: (.timestamp | sub("T"; " ") + ".000"),
                 log_level: (if .type == "warning" then "warning" else "info" end),
                 type: .type, line: .line, module: .module, version: .version, text: .text,
                 warning: .warning}]' "$1" >"$scratch/expected.json" &&
    jq -S . "$scratch/lnav.json" >"$scratch/lnav.sorted" &&
    jq -S . "$scratch/expected.json" >"$scratch/expected.sorted" &&
    diff "$scratch/expected.sorted" "$scratch/lnav.sorted" >&2
}

for name in worked-example cut-off-dump close-reopen reopened-elsewhere; do
  for dumps in "" --dumps; do
    run "$name.txt" --json $dumps
    what="$name.txt --json${dumps:+ $dumps}"
    check "$what keeps its exit status" test "$status" -le 1
    cp "$scratch/out.raw" "$scratch/$name$dumps.jsonl"
    check "$what: every line valid under the schema" \
      "$python" "$source/tests/qvrxdiag/validate_json_lines.py" "$schema" "$scratch/$name$dumps.jsonl"
    check "$what: lnav reads every line and field" lnav_reads "$scratch/$name$dumps.jsonl"
  done
done

# --- A real run's log ---

mkdir "$scratch/run"
(cd "$scratch/run" && XDG_CONFIG_HOME=$scratch/run/config timeout 120 "${runner[@]}" "$tool" \
   --library "$library" >/dev/null 2>&1 </dev/null)
check "a qvrxdiag run leaves its log" test -s "$scratch/run/KelvoranLog.txt"
cp "$scratch/run/KelvoranLog.txt" "$scratch/real.txt"
# The library writes each dump after an entry that has no line end of its
# own: the marker splits the line without doubt.
run real.txt
check "a real run's log reads without a warning" test "$status" -eq 0
check "and says so" test "$(tail -n 1 "$scratch/out")" = "no warnings"
run real.txt --json --dumps
check "a real run's log reads as JSON Lines without a warning" test "$status" -eq 0
cp "$scratch/out.raw" "$scratch/real.jsonl"
check "its header is closed, its entries are qvrxdiag's, its dump has both markers" \
  jq_holds '(map(select(.type == "header"))[0].closed == true) and
          (map(select(.type == "entry") | .text) |
             index("diagnostic run started") != null and index("diagnostic run finished") != null) and
          (map(select(.type == "section") | .module) | index("qvrxdiag") != null) and
          (map(select(.type == "dump")) | length == 1 and .[0].ended and .[0].lines > 0)' \
  "$scratch/out"
check "its lines are valid under the schema" \
  "$python" "$source/tests/qvrxdiag/validate_json_lines.py" "$schema" "$scratch/real.jsonl"
check "lnav reads them" lnav_reads "$scratch/real.jsonl"

# --- A log two processes share after a fork (Linux) ---

# Python's ctypes as the host, which forks: the child dumps a file while the
# parent writes entries until the child has ended. Read back, the dump is
# the file's text alone and every entry of the parent's is an entry. Not
# with a sanitizer's build, which Python cannot load.
if [ ${#runner[@]} -eq 0 ] && [ -z "${ULMAVEXA_SANITIZED:-}" ]; then
  mkdir "$scratch/forked"
  entries=$(cd "$scratch/forked" && XDG_CONFIG_HOME=$scratch/forked/config timeout 60 \
    "$python" - "$library" <<'PYTHON'
import ctypes, os, sys
library = ctypes.CDLL(sys.argv[1])
with open("input.txt", "w") as text:
    text.write("".join("line %d\n" % number for number in range(400000)))
library.QVRXWriteLog(2, b"start", b"Host", b"1")
began, begin = os.pipe()
child = os.fork()
if child == 0:
    os.write(begin, b"d")
    os._exit(library.QVRXLogFileContents(b"input.txt"))
os.read(began, 1)
written = 0
while True:
    ended, status = os.waitpid(child, os.WNOHANG)
    if ended:
        break
    library.QVRXWriteLog(2, b"entry %d" % written, b"Host", b"1")
    written += 1
library.QVRXCloseLog()
print(written + 1 if status == 0 else -1)
PYTHON
  )
  cp "$scratch/forked/KelvoranLog.txt" "$scratch/forked.txt"
  dumped=$(($(stat -c %s "$scratch/forked/input.txt") + 400000))  # each LF as CR LF
  run forked.txt
  check "a log shared after a fork reads without a warning" \
    test "$status" -eq 0 -a "$(tail -n 1 "$scratch/out")" = "no warnings"
  run forked.txt --json
  # shellcheck disable=SC2016  # the jq program expands $entries and $dumped
  check "its dump is whole and none of the ${entries:-?} entries is inside it" \
    jq_holds --argjson entries "${entries:--1}" --argjson dumped "$dumped" \
      '(map(select(.type == "entry")) | length == $entries) and
       (map(select(.type == "dump")) | length == 1 and .[0].ended and .[0].bytes == $dumped)' \
      "$scratch/out"
fi

finish
