#!/usr/bin/env bash
# qvrxdiag's command line: its options, its exit status, its messages when it
# cannot run, --version, and the JSON it prints then, against its schema.
# usage: cli_test.sh QVRXDIAG EXPORT_LIST FOREIGN LACKING_ONE TARGET LIBRARY PYTHON3 SCHEMA VERSION [RUNNER...]
#   EXPORT_LIST   the build's list of the exports, "ORDINAL NAME" a line
#   FOREIGN       a system library with none of the exports
#   LACKING_ONE   a library with every export but QVRXLogFileContents
#   TARGET        "win32" or "win64" (Windows: ICMP.DLL is the system's own
#                 echo library, /? asks for the help) or "native"
#   LIBRARY       the built library's file
#   PYTHON3       a python3 with Debian's python3-jsonschema
#   SCHEMA        docs/qvrxdiag-report.schema.json
#   VERSION       the project's version, "1.3.0"
#   RUNNER        scripts/wine-run for the Windows build
set -uo pipefail
tool=$1 list=$2 foreign=$3 lacking_one=$4 target=$5 library=$6 python=$7 schema=$8 version=$9
shift 9
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=lib.sh
. "$here/lib.sh"
shown=(out err)  # what a failed check shows
runner=("$@")
quiet() { "$@" >/dev/null; }  # for a check whose command prints
valid() { "$python" "$here/validate_json_lines.py" "$schema" "$scratch/out"; }

# run ARGS...: runs the tool with ARGS in the scratch directory, leaves its
# exit status in $status and its outputs in out and err, with a Windows
# console's CR LF made LF.
bounded=()  # a command run() puts in front, such as (timeout 30)
run() {
  local args=("$@")
  (cd "$scratch" && "${bounded[@]}" "${runner[@]}" "$tool" "${args[@]}") \
    >"$scratch/out.raw" 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
}

# --- help and usage errors ---
run --help
check "--help exits 0" test "$status" -eq 0
for text in --library --log-dir --ping --port --only --skip --json --json-lines --metrics --version \
    "Exit status" "  2    wrong arguments" "  3    the library could not be loaded" \
    "  4    the run passed or had findings" \
    "  130  interrupted" "  ping                QVRXPing" "qvrxdiag log FILE"; do
  check "--help names '$text'" grep -qF -- "$text" "$scratch/out"
done
run /?
if [ "$target" != native ]; then
  check "/? is the help on Windows" test "$status" -eq 0 -a -s "$scratch/out"
else
  check "/? is no option here" grep -qxF "qvrxdiag: unexpected argument '/?'" "$scratch/err"
fi

# Each wrong command line: exit 2, the complaint on stderr, nothing run.
while IFS='|' read -r args complaint; do
  read -ra words <<<"$args"
  run "${words[@]}"
  check "'$args' exits 2" test "$status" -eq 2
  check "'$args' says: $complaint" grep -qF -- "qvrxdiag: $complaint" "$scratch/err"
  check "'$args' prints nothing on stdout" test ! -s "$scratch/out"
done <<'CASES'
--no-such-option|unexpected argument '--no-such-option'
--ping|--ping needs a HOST
--port 0|--port: '0' is no port number from 1 to 65535
--port=70000|--port: '70000' is no port number from 1 to 65535
--only ping,nothing|--only: no step is named 'nothing' (the steps: set-log-level, init-log,
--only ping --skip ping|--only and --skip exclude each other
--json --json-lines|--json and --json-lines exclude each other
--log-dir no-such-directory|--log-dir no-such-directory: 
CASES
check "no log was made by the wrong command lines" test ! -e "$scratch/KelvoranLog.txt"

# --- a library that cannot be had: exit 3 ---
missing=no-such-library-$$.dll
run --library "$missing"
check "a library that cannot be loaded exits 3" test "$status" -eq 3
# The loader's own reason follows the name, and where it looked follows that.
check "and is named, with the loader's reason" \
  grep -qE "^qvrxdiag: cannot load the library $missing: .+" "$scratch/err"
check "and where the loader looked" grep -qE "^  searched: the program's .+" "$scratch/err"
run --library "$missing" --json
check "with --json it exits 3 as well" test "$status" -eq 3
# shellcheck disable=SC2016  # the jq program, not the shell, expands $m
check "and stdout holds one document telling why" \
  quiet jq -e --arg m "$missing" '.schema == 2 and .type == "report" and .steps == [] and
     .exit_status == 3 and .error.kind == "library-not-loadable" and
     (.error.message | startswith("cannot load the library " + $m + ": ")) and
     (.error.searched | length > 0) and .summary == "no step run: " + .error.message' "$scratch/out"
check "that the schema admits" valid
run --library "$missing" --json-lines
check "with --json-lines one summary object" \
  quiet jq -se 'length == 1 and .[0].type == "summary" and .[0].exit_status == 3' "$scratch/out"
check "that the schema admits" valid

# A file that is no library: the system's message with the file's name in
# its place (Windows: "Bad EXE format for %1.").
echo "not a library" >"$scratch/bad.dll"
run --library "$scratch/bad.dll"
check "a file that is no library exits 3" test "$status" -eq 3
check "its message names the file" grep -qE "^qvrxdiag: cannot load the library $scratch/bad.dll: .*bad\.dll" "$scratch/err"
check "and leaves no place holder" bash -c "! grep -qF '%1' '$scratch/err'"

# Files no loader may be given: a FIFO, whose open waits for a writer, and
# the library cut short (its first 10,000 bytes), whose mapping would reach
# beyond the file's end. Each exits 3 with the reason, and the metrics file
# says so; --version too. Natively qvrxdiag tells the reason itself.
mkfifo "$scratch/fifo.dll"
head -c 10000 "$library" >"$scratch/cut.dll"
bounded=(timeout 60)
while IFS='|' read -r name reason; do
  [ "$target" = native ] || reason=".+"
  rm -f "$scratch/$name.prom"
  run --library "$scratch/$name" --metrics "$name.prom"
  check "$name: exits 3" test "$status" -eq 3
  check "$name: says why" \
    grep -qE "^qvrxdiag: cannot load the library $scratch/$name: .*$reason" "$scratch/err"
  check "$name: the metrics file says 3" grep -qxF "qvrxdiag_exit_status{host=\"127.0.0.1\"} 3" "$scratch/$name.prom"
  run --version --library "$scratch/$name"
  check "$name: --version exits 3" test "$status" -eq 3
  check "$name: --version says why" \
    grep -qE "^qvrxdiag: cannot load the library $scratch/$name: .*$reason" "$scratch/err"
done <<'CASES'
fifo.dll|it is a FIFO, not a regular file$
cut.dll|the file is cut short: it holds 10000 bytes, its segments reach to byte [0-9]+$
CASES
bounded=()

# A library of another build: its header tells which, and which qvrxdiag
# loads it. The files are headers only, as the loader turns them away alike.
pe_header() {  # pe_header FILE MACHINE_BYTES: an MZ stub pointing at a PE header
  { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00'; printf 'PE\0\0'; printf '%b' "$2"
    head -c 64 /dev/zero; } >"$1"
}
case $target in
  win32) pe_header "$scratch/other.dll" '\x64\x86'
         advice="this is the x64 build of the library: use the win64 kit's qvrxdiag.exe" ;;
  win64) pe_header "$scratch/other.dll" '\x4c\x01'
         advice="this is the 32-bit Windows build of the library: use the win32 kit's qvrxdiag.exe" ;;
  *)     { printf '\x7fELF\x01\x01\x01'; head -c 57 /dev/zero; } >"$scratch/other.dll"
         advice="this is a 32-bit ELF file: qvrxdiag loads only the x86-64 Linux build" ;;
esac
run --library "$scratch/other.dll"
check "a library of another build exits 3" test "$status" -eq 3
check "and says which build it is and which qvrxdiag to use" grep -qF "; $advice" "$scratch/err"
if [ "$target" = native ]; then
  pe_header "$scratch/windows.dll" '\x4c\x01'
  run --library "$scratch/windows.dll"
  check "a Windows DLL is named so natively" \
    grep -qF "; this is the 32-bit Windows build of the library: use the win32 kit's qvrxdiag.exe" \
    "$scratch/err"
fi

# Every export, in ordinal order, as the message names the missing ones.
exports=$(awk '{print $2}' "$list" | paste -sd, - | sed 's/,/, /g')
check "the export list names thirteen exports" test "$(tr -cd , <<<"$exports" | wc -c)" -eq 12

run --library "$foreign"
check "a library without the exports exits 3" test "$status" -eq 3
check "and every missing export is named" \
  grep -qxF "qvrxdiag: the library $foreign lacks the exports $exports" "$scratch/err"

run --library "$lacking_one"
check "a library lacking one export exits 3" test "$status" -eq 3
check "and that export is named" \
  grep -qxF "qvrxdiag: the library $lacking_one lacks the export QVRXLogFileContents" "$scratch/err"
check "and no step runs" test ! -s "$scratch/out"
run --library "$lacking_one" --json
check "with --json the document names it" \
  quiet jq -e '.steps == [] and .error.kind == "exports-missing" and
     .error.missing_exports == ["QVRXLogFileContents"] and .library.path != null and
     (.error.message | endswith(" lacks the export QVRXLogFileContents"))' "$scratch/out"
check "that the schema admits" valid

# ICMP.DLL is whatever the system's loader makes of the name: Windows' own
# echo library, which has none of the exports; on Linux no file at all.
run --library ICMP.DLL
check "ICMP.DLL exits 3" test "$status" -eq 3
if [ "$target" != native ]; then
  check "and lacks every export" \
    grep -qxF "qvrxdiag: the library ICMP.DLL lacks the exports $exports" "$scratch/err"
else
  check "and cannot be loaded" grep -qE "^qvrxdiag: cannot load the library ICMP.DLL: .+" "$scratch/err"
fi
check "and runs no step" test ! -s "$scratch/out"

# --- --version: the tool, the file loaded and its version ---
run --version
check "--version exits 0" test "$status" -eq 0
check "and names the tool" grep -qxF "qvrxdiag $version ($target)" "$scratch/out"
if [ "$target" != native ]; then
  check "the library's full path" grep -qxE 'library [A-Z]:\\.*\\ulmavexa\.dll' "$scratch/out"
  check "and its version resource" \
    grep -qxF "library version $version.0 (file version resource)" "$scratch/out"
else
  # The soname, found beside the program, is a link to the built file.
  check "the library's full path" grep -qxE "library /.*/libulmavexa\.so\.[0-9]+" "$scratch/out"
  check "and the file it leads to" grep -qxF "  the file $(realpath "$library")" "$scratch/out"
  check "and that file name's version" \
    grep -qxF "library version $version (file name)" "$scratch/out"
  # A name with a version, reached through a link: the version of the file
  # the link leads to.
  cp "$library" "$scratch/libulmavexa.so.7.8.9"
  ln -s libulmavexa.so.7.8.9 "$scratch/libulmavexa.so.7"
  run -V --library "$scratch/libulmavexa.so.7"
  check "-V through a link exits 0" test "$status" -eq 0
  check "and names the link" grep -qxF "library $scratch/libulmavexa.so.7" "$scratch/out"
  check "the file" grep -qxF "  the file $scratch/libulmavexa.so.7.8.9" "$scratch/out"
  check "and the file name's version" grep -qxF "library version 7.8.9 (file name)" "$scratch/out"
fi
run --version --library "$missing"
check "--version of a library that cannot be loaded exits 3" test "$status" -eq 3
check "and says why" grep -qE "^qvrxdiag: cannot load the library $missing: .+" "$scratch/err"

# --- --only and --json-lines: one step, then the summary ---
run --only port-probe --json-lines
check "--only port-probe exits 0" test "$status" -eq 0
check "and prints the step, then the summary" \
  quiet jq -se 'length == 2 and .[0].type == "step" and .[0].step == "port-probe" and
     .[0].result == 1 and (.[0].port | type) == "number" and .[1].type == "summary" and
     .[1].steps_run == 1 and (.[1].left_out | length) == 13 and .[1].exit_status == 0' "$scratch/out"
check "which the schema admits" valid
check "and no log was made" test ! -e "$scratch/KelvoranLog.txt"

# --- the log's directory, recorded or not ---
# Natively the record is a file under $XDG_CONFIG_HOME; under Wine the
# registry of the test's prefix.
saved_runner=("${runner[@]}")
[ "$target" = native ] && runner=(env "XDG_CONFIG_HOME=$scratch/config")
run --only init-log,close-log
check "a log whose directory is recorded exits 0" test "$status" -eq 0
check "and says so" grep -qF "ok, result 0: log created, its directory recorded" "$scratch/out"
if [ "$target" = native ]; then
  # A record that cannot be made: the library ignores it, the tool does not.
  touch "$scratch/not-a-directory"
  runner=(env "XDG_CONFIG_HOME=$scratch/not-a-directory")
  run --only init-log,close-log --json
  check "a log whose directory is not recorded is a finding" \
    quiet jq -e '.exit_status == 1 and [.findings[].finding] == ["log-directory-not-recorded"] and
       (.steps[0].meaning | startswith("log created, but its directory is not recorded: no record "))' \
       "$scratch/out"
  check "that the schema admits" valid
fi
runner=("${saved_runner[@]}")

# --- KelvoranLog.txt that the library refuses ---
# A directory or a hard link at the log's name, natively also a symbolic
# link and (as root) another user's file: the log cannot be created, and
# qvrxdiag says why instead of sending to the log, nor does the dump claim a
# copy into it. Each is left as it is.
mkdir -p "$scratch/refused"
echo "another file" >"$scratch/refused/other.txt"
while IFS='|' read -r what make seen; do
  case $what in
    "a symbolic link") [ "$target" = native ] ;;
    "another user's file") [ "$target" = native ] && [ "$(id -u)" -eq 0 ] ;;
  esac || continue
  rm -rf "$scratch/refused/KelvoranLog.txt"
  (cd "$scratch/refused" && eval "$make")
  run --log-dir refused --only init-log,write-log-start,dump-adapter-info,close-log --json
  check "$what: exits 1" test "$status" -eq 1
  # shellcheck disable=SC2016  # the jq program, not the shell, expands $seen
  check "$what: one finding says the log was refused, and why" \
    quiet jq -e --arg seen "$seen" '[.findings[].finding] == ["log-file-refused"] and
       (.findings[0].seen | startswith("KelvoranLog.txt in ") and endswith($seen)) and
       .findings[0].steps == ["init-log", "write-log-start"] and
       (.steps[0].meaning | endswith("KelvoranLog.txt " + $seen + ", which the library refuses"))' \
       "$scratch/out"
  check "$what: the dump claims no copy into the log" \
    quiet jq -e '.steps[2].status == "ok" and (.steps[2].meaning | contains("copied into the log") | not) and
       (.steps[2].meaning | contains("no log"))' "$scratch/out"
  check "$what: that the schema admits" valid
done <<'CASES'
a symbolic link|ln -s other.txt KelvoranLog.txt|is a symbolic link
a directory|mkdir KelvoranLog.txt|is a directory
a hard link|ln other.txt KelvoranLog.txt|has 2 links
another user's file|touch KelvoranLog.txt && chown nobody KelvoranLog.txt|belongs to another user
CASES
check "the file behind them is untouched" grep -qx "another file" "$scratch/refused/other.txt"

# --- standard output that cannot be written: a message and status 5 ---
# /dev/full refuses every write; with --metrics the file says 5 too.
full() {  # full ARGS...: the tool with ARGS and its stdout into /dev/full
  (cd "$scratch" && "${runner[@]}" "$tool" "$@") >/dev/full 2>"$scratch/err.raw" </dev/null
  status=$?
  tr -d '\r' <"$scratch/err.raw" >"$scratch/err"
  : >"$scratch/out"
}
while read -r args; do
  read -ra words <<<"$args"
  full "${words[@]}"
  check "'$args' >/dev/full exits 5" test "$status" -eq 5
  check "'$args' >/dev/full says so" \
    grep -qE "^qvrxdiag: cannot write on standard output: .+" "$scratch/err"
done <<'CASES'
--only port-probe
--only port-probe --json
--only port-probe --json-lines
--help
--version
--library no-such-library.dll --json
CASES
full --only port-probe --json --metrics full.prom
check "the metrics file says 5" grep -qxF "qvrxdiag_exit_status{host=\"127.0.0.1\"} 5" "$scratch/full.prom"
# Natively (as root) a disk of 4 KiB, filled by the first 4 KiB of the JSON.
if [ "$target" = native ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  mkdir -p "$scratch/small" "$scratch/logs"
  # shellcheck disable=SC2016  # the inner shell expands its own arguments
  unshare -m -- bash -c 'mount -t tmpfs -o size=4k small "$1" || exit 99
    "$2" --log-dir "$3" --json >"$1/report.json"
    status=$?
    stat -c %s "$1/report.json" >"$3/written"
    exit "$status"' _ "$scratch/small" "$tool" "$scratch/logs" 2>"$scratch/err"
  status=$?
  check "--json into a full disk exits 5" test "$status" -eq 5
  check "and says so" \
    grep -qxF "qvrxdiag: cannot write on standard output: No space left on device" "$scratch/err"
  check "after a part of it was written" test "$(cat "$scratch/logs/written")" -gt 0
fi

# --- a relative --metrics FILE when the start directory has no name ---
# (deleted, or longer than PATH_MAX): refused, never written elsewhere.
if [ "$target" = native ]; then
  mkdir -p "$scratch/logs" "$scratch/gone"
  deleted() { cd "$scratch/gone" && rmdir "$scratch/gone"; }
  deep() {
    local name
    name=$(printf 'd%.0s' $(seq 250))
    cd "$scratch" || return 1
    for _ in $(seq 17); do mkdir -p "$name" && cd "$name" || return 1; done
  }
  for start in deleted deep; do
    ("$start" && exec "$tool" --only port-probe --log-dir "$scratch/logs" --metrics m.prom) \
      >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    check "$start start directory: exits 2" test "$status" -eq 2
    check "$start start directory: says why" grep -qE "^qvrxdiag: --metrics m.prom: .+" "$scratch/err"
    check "$start start directory: nothing written in the log directory" \
      test ! -e "$scratch/logs/m.prom"
  done
fi

finish
