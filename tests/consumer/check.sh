#!/usr/bin/env bash
# Installs the built tree as a user would, then builds and runs programs of a
# library user's against the installed copy only:
#   check.sh native BUILD SOURCE
#   check.sh win32|win64 BUILD SOURCE TOOLCHAIN EMULATOR CLANG LLD_LINK LLVM_DLLTOOL LLVM_READOBJ
# natively: a CMake consumer (find_package), a pkg-config consumer and the
# installed qvrxdiag; for Windows: the CMake consumer and qvrxdiag.exe under
# Wine, the listing of ulmavexa.lib, and a program linked against ulmavexa.lib
# the Visual C++ way (clang for the MSVC ABI, lld-link). The win64 kit holds
# the same files as the win32 one.
set -euo pipefail
kind=$1 build=$2 source=$3
stage=$build/stage
work=$build/consumer
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

rm -rf "$stage" "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$stage" >"$work/install.log"

# What lies where: exactly the files of installed-KIND.txt, nothing else
# (CONFIG stands for the build type in the file's name).
listing=$kind
[ "$kind" = win64 ] && listing=win32
expected=$(cat "$source/tests/consumer/installed-$listing.txt")
installed=$(cd "$stage" && find . -type f | sed 's|^\./||; s|ulmavexaTargets-[a-z]*\.cmake$|ulmavexaTargets-CONFIG.cmake|' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"

# The package version: any 1.x request up to 1.2.0 matches, no other major.
cat >"$work/version.cmake" <<'CMAKE'
set(PACKAGE_FIND_VERSION ${want})
string(REPLACE "." ";" parts ${want})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
include(${file})
message("${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}")
CMAKE
for case in "1.0 TRUE" "1.2 TRUE" "1.2.0 TRUE" "1.3 FALSE" "0.9 FALSE" "2.0 FALSE"; do
  want=${case% *}
  answer=$(cmake -Dwant="$want" -Dfile="$stage/lib/cmake/ulmavexa/ulmavexaConfigVersion.cmake" \
                 -P "$work/version.cmake" 2>&1)
  [ "$answer" = "1.2.0 ${case#* }" ] || fail "version 1.2.0 asked for $want answers: $answer"
done

# A Windows kit serves one pointer size: a consumer of the other is turned
# away before it links, told which kit it found and which one to use.
if [ "$kind" != native ]; then
  cat >"$work/architecture.cmake" <<'CMAKE'
set(PACKAGE_FIND_VERSION 1.2)
set(PACKAGE_FIND_VERSION_MAJOR 1)
include(${file})
message("${PACKAGE_VERSION_UNSUITABLE}|${PACKAGE_VERSION}")
CMAKE
  if [ "$kind" = win64 ]; then own=8 other=4 other_kit=win32; else own=4 other=8 other_kit=win64; fi
  version_file=$stage/lib/cmake/ulmavexa/ulmavexaConfigVersion.cmake
  answer=$(cmake -DCMAKE_SIZEOF_VOID_P=$own -Dfile="$version_file" -P "$work/architecture.cmake" 2>&1)
  [ "$answer" = "|1.2.0" ] || fail "a consumer of the kit's own pointer size is told: $answer"
  answer=$(cmake -DCMAKE_SIZEOF_VOID_P=$other -Dfile="$version_file" -P "$work/architecture.cmake" 2>&1)
  own_bits=$((own * 8)) other_bits=$((other * 8))
  [ "$answer" = "TRUE|1.2.0, the $own_bits-bit Windows build ($kind), but this project builds $other_bits-bit code: use the $other_kit package, ulmavexa-1.2.0-$other_kit" ] ||
    fail "a $other_bits-bit consumer is told: $answer"
fi

# Runs a program in a scratch directory of its own, with a registry of its own.
run_in_scratch() {  # run_in_scratch NAME PROGRAM...
  local dir=$work/run-$1
  shift
  mkdir -p "$dir/config"
  (cd "$dir" && XDG_CONFIG_HOME=$dir/config "$@")
}

# The rule line that opens every log: 70 asterisks and CR LF.
rule=$(printf '%*s' 70 '' | tr ' ' '*')
starts_with_rule() {  # starts_with_rule LOG
  [ "$(head -c 72 "$1" | od -An -v -c | tr -d ' \n')" = "$rule\\r\\n" ]
}

# The CMake consumer: find_package through CMAKE_PREFIX_PATH.
configure=(-S "$source/tests/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$stage"
           -DCMAKE_BUILD_TYPE=Release)
[ "$kind" != native ] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$4")
cmake "${configure[@]}" >"$work/cmake-configure.log" 2>&1 ||
  { cat "$work/cmake-configure.log" >&2; fail "the consumer does not configure"; exit 1; }
found=$(sed -n 's/^ulmavexa_DIR:PATH=//p' "$work/cmake-build/CMakeCache.txt")
[ "$found" = "$stage/lib/cmake/ulmavexa" ] || fail "find_package found the package in '$found'"
cmake --build "$work/cmake-build" >"$work/cmake-build.log" 2>&1 ||
  { cat "$work/cmake-build.log" >&2; fail "the consumer does not build"; exit 1; }

if [ "$kind" != native ]; then
  emulator=$5 clang=$6 lld_link=$7 llvm_dlltool=$8 llvm_readobj=$9
  # x86 decorates C names with an underscore, which the import strips
  # ("noprefix"); x64 names stand as they are. /SAFESEH exists on x86 only.
  if [ "$kind" = win64 ]; then
    machine=i386:x86-64 msvc_target=x86_64-pc-windows-msvc exit_process=ExitProcess
    import_prefix=__imp_ name_type=name safeseh=()
  else
    machine=i386 msvc_target=i686-pc-windows-msvc exit_process=ExitProcess@4
    import_prefix=__imp__ name_type=noprefix safeseh=(/safeseh)
  fi
  cmp -s "$work/cmake-build/ulmavexa.dll" "$stage/bin/ulmavexa.dll" ||
    fail "the consumer's ulmavexa.dll is not the installed one"
  run_in_scratch cmake "$emulator" "$work/cmake-build/consumer.exe" || fail "the CMake consumer failed"
  starts_with_rule "$work/run-cmake/KelvoranLog.txt" || fail "the CMake consumer's log has no rule line"

  out=$(run_in_scratch qvrxdiag "$emulator" "$stage/bin/qvrxdiag.exe") && qvrxdiag_status=0 || qvrxdiag_status=$?
  # 0 all steps ok, 1 a step failed (no echo without privileges, say); 2 no library.
  [ "$qvrxdiag_status" -le 1 ] || fail "the installed qvrxdiag.exe exits with $qvrxdiag_status:"$'\n'"$out"
  grep -q '^qvrxdiag 1\.2\.0, library ulmavexa\.dll' <<<"$out" || fail "qvrxdiag.exe says:"$'\n'"$out"
  starts_with_rule "$work/run-qvrxdiag/KelvoranLog.txt" || fail "qvrxdiag.exe wrote no log"

  # ulmavexa.lib: the thirteen names, imported by name from "ulmavexa.dll".
  imports=$("$llvm_readobj" --coff-imports "$stage/lib/ulmavexa.lib")
  names=$(sed -n "s/^Symbol: $import_prefix//p" <<<"$imports" | LC_ALL=C sort)
  want=$(sed -n 's/^ *\(QVRX[A-Za-z]*\) *@[0-9]*$/\1/p' "$source/src/frame/win32/ulmavexa.def" | LC_ALL=C sort)
  [ "$(wc -l <<<"$want")" -eq 13 ] || fail "the module-definition file does not list thirteen exports"
  [ "$names" = "$want" ] || fail "ulmavexa.lib imports:"$'\n'"$names"
  dlls=$(sed -n 's/^File: \(.*\.dll\)$/\1/p' <<<"$imports" | sort -u)
  [ "$dlls" = ulmavexa.dll ] || fail "ulmavexa.lib names the DLLs: $dlls"
  [ "$(grep -c "^Name type: $name_type\$" <<<"$imports")" -eq 13 ] ||
    fail "ulmavexa.lib does not import the undecorated names"

  # The Visual C++ way: no C runtime, so the one kernel32 call it makes comes
  # from an import library made here.
  msvc=$work/msvc-build
  mkdir -p "$msvc"
  printf 'LIBRARY kernel32.dll\nEXPORTS\n%s\n' "$exit_process" >"$msvc/kernel32.def"
  "$llvm_dlltool" -m "$machine" -k -d "$msvc/kernel32.def" -l "$msvc/kernel32.lib"
  "$clang" --target="$msvc_target" -ffreestanding -O1 -Wall -Wextra -Werror \
           -I "$stage/include" -c "$source/tests/consumer/msvc_main.c" -o "$msvc/msvc_main.obj"
  "$lld_link" /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib "${safeseh[@]}" \
              /out:"$msvc/msvc_consumer.exe" "$msvc/msvc_main.obj" "$stage/lib/ulmavexa.lib" \
              "$msvc/kernel32.lib" || fail "lld-link cannot link against ulmavexa.lib"
  cp "$stage/bin/ulmavexa.dll" "$msvc/"
  run_in_scratch msvc "$emulator" "$msvc/msvc_consumer.exe" && msvc_status=0 || msvc_status=$?
  [ "$msvc_status" -eq 0 ] || fail "the Visual C++ style consumer exits with $msvc_status"
  log=$work/run-msvc/KelvoranLog.txt
  starts_with_rule "$log" || fail "the Visual C++ style consumer's log has no rule line"
  [ "$(tail -c 12 "$log")" = $'\r\nmsvc entry' ] ||
    fail "the Visual C++ style consumer's entry is not at the end of its log"
else
  [ "$(ldd "$work/cmake-build/consumer" | sed -n 's/.*libulmavexa\.so => \([^ ]*\).*/\1/p')" = \
    "$stage/lib/libulmavexa.so" ] || fail "the CMake consumer does not use the installed library"
  run_in_scratch cmake "$work/cmake-build/consumer" || fail "the CMake consumer failed"

  # pkg-config: the flags alone build it.
  export PKG_CONFIG_PATH=$stage/lib/pkgconfig
  [ "$(pkg-config --modversion ulmavexa)" = 1.2.0 ] || fail "pkg-config gives the version $(pkg-config --modversion ulmavexa)"
  read -r -a flags <<<"$(pkg-config --cflags --libs ulmavexa)"
  libdir=$(pkg-config --variable=libdir ulmavexa)
  mkdir -p "$work/pkg-config-build"
  cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/tests/consumer/main.c" "${flags[@]}" \
     -Wl,-rpath,"$libdir" -o "$work/pkg-config-build/consumer" || fail "the pkg-config consumer does not build"
  run_in_scratch pkg-config "$work/pkg-config-build/consumer" || fail "the pkg-config consumer failed"

  out=$(run_in_scratch qvrxdiag "$stage/bin/qvrxdiag") && qvrxdiag_status=0 || qvrxdiag_status=$?
  [ "$qvrxdiag_status" -le 1 ] || fail "the installed qvrxdiag exits with $qvrxdiag_status:"$'\n'"$out"
  grep -q '^qvrxdiag 1\.2\.0, library libulmavexa\.so' <<<"$out" || fail "qvrxdiag says:"$'\n'"$out"
  starts_with_rule "$work/run-qvrxdiag/KelvoranLog.txt" || fail "qvrxdiag wrote no log"
fi
[ $status -eq 0 ] && echo "ok: $kind consumers against $stage"
exit $status
