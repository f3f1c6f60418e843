#!/usr/bin/env bash
# Installs the built tree as a user would, checks what lies where and that
# the shipped binaries are stripped with their debug information kept apart,
# then builds and runs programs of a library user's against the installed
# copy only:
#   check.sh native|win32|win64 BUILD SOURCE VERSION
# with the tools in the environment: OBJCOPY, OBJDUMP (the target's),
# EXPORT_LIST (the build's exports, "ORDINAL NAME" a line), the build's
# LIBDIR (CMAKE_INSTALL_LIBDIR) and SPLIT_DEBUG (ULMAVEXA_SPLIT_DEBUG), and for
# Windows EMULATOR, MINGW_CC, CLANG, CLANG_CL, LLD_LINK, LLVM_LIB, LLVM_DLLTOOL,
# LLVM_READOBJ, TOOLCHAIN.
# Natively: a CMake consumer (find_package), a pkg-config consumer and the
# installed qvrxdiag. For win32 and win64, under Wine: the CMake consumer with
# MinGW, the same project with a Visual C++-style toolchain (clang-cl,
# lld-link, on x86 with /safeseh) that the package must hand ulmavexa.lib, a
# pkg-config consumer with MinGW, qvrxdiag.exe, the listing of ulmavexa.lib,
# a program linked against ulmavexa.lib by hand, and the refusal of a
# consumer of the other pointer size. The win64 kit holds the same files as
# the win32 one.
set -euo pipefail
kind=$1 build=$2 source=$3 version=$4
stage=$build/stage
work=$build/consumer
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
libdir=${LIBDIR:-lib}
. "$source/tests/consumer/layout.sh"
IFS=. read -r major minor _ <<<"$version"

rm -rf "$stage" "$work"
mkdir -p "$work/strip"
cmake --install "$build" --prefix "$stage" >"$work/install.log"

# What lies where: exactly the files and links of installed-KIND.txt.
installed=$(listing "$stage")
[ "$installed" = "$(expected_listing "$kind")" ] || fail "installed files differ:"$'\n'"$installed"

# Each shipped binary: stripped, the same code as built, its debug
# information in .debug/<name>.debug beside it, and a debug link naming
# that file with its CRC-32 (the one gzip's trailer holds). Without the
# split, installed as built, its debug information left for a packager's
# strip.
sections() { "$OBJDUMP" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }
crc32() { gzip -c <"$1" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n'; }
for path in $(shipped_binaries "$kind"); do
  name=$(basename "$path") file=$stage/$path built=$build/bin/$(basename "$path")
  debug=$stage/$(dirname "$path")/.debug/$name.debug
  sections "$built" | grep -qx .debug_info || fail "$name: the build has no debug information to keep"
  if [ "${SPLIT_DEBUG:-ON}" = OFF ]; then
    sections "$file" | grep -qx .debug_info || fail "$path lost its debug information"
    if sections "$file" | grep -qx .gnu_debuglink; then fail "$path has a debug link"; fi
    continue
  fi
  if sections "$file" | grep -q '^\.debug_'; then fail "$path is not stripped"; fi
  sections "$debug" | grep -qx .debug_info || fail "$debug holds no debug information"
  "$OBJCOPY" --dump-section .gnu_debuglink="$work/strip/$name.link" "$file" "$work/strip/$name.scratch" ||
    fail "$path has no debug link"
  link_name=$(head -c -4 "$work/strip/$name.link" | tr -d '\0')
  link_crc=$(tail -c 4 "$work/strip/$name.link" | od -An -tx1 | tr -d ' \n')
  [ "$link_name" = "$name.debug" ] || fail "$path links the debug file '$link_name'"
  [ "$link_crc" = "$(crc32 "$debug")" ] || fail "$path's debug link has not the CRC of $debug"
  "$OBJCOPY" -O binary --only-section=.text "$built" "$work/strip/$name.built-text"
  "$OBJCOPY" -O binary --only-section=.text "$file" "$work/strip/$name.installed-text"
  cmp -s "$work/strip/$name.built-text" "$work/strip/$name.installed-text" || fail "$path's code is not the built code"
  echo "size: $name built $(stat -c %s "$built"), installed $(stat -c %s "$file"), debug file $(stat -c %s "$debug")"
done

# Stripping kept what a host sees: the exports, the soname or the version
# resources.
if [ "$kind" != native ]; then
  "$source/tests/check_binary.sh" dll "$EXPORT_LIST" "$stage/bin/ulmavexa.dll" "$version" "$OBJDUMP" "$kind" ||
    fail "the installed DLL"
  "$source/tests/check_binary.sh" exe "$EXPORT_LIST" "$stage/bin/qvrxdiag.exe" "$version" "$OBJDUMP" "$kind" ||
    fail "the installed qvrxdiag.exe"
else
  "$source/tests/check_binary.sh" so "$EXPORT_LIST" "$stage/$libdir/libulmavexa.so.$version" "$version" "$source/src/platform/posix/kernel.h" ||
    fail "the installed library"
fi

# The package version: any request of the same major up to this version
# matches, no other major and no later minor.
cat >"$work/version.cmake" <<'CMAKE'
set(PACKAGE_FIND_VERSION ${want})
string(REPLACE "." ";" parts ${want})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
include(${file})
message("${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}")
CMAKE
for case in "$major.0 TRUE" "$major.$minor TRUE" "$version TRUE" "$major.$((minor + 1)) FALSE" \
            "$((major - 1)).9 FALSE" "$((major + 1)).0 FALSE"; do
  want=${case% *}
  answer=$(cmake -Dwant="$want" -Dfile="$stage/$libdir/cmake/ulmavexa/ulmavexaConfigVersion.cmake" \
                 -P "$work/version.cmake" 2>&1)
  [ "$answer" = "$version ${case#* }" ] || fail "version $version asked for $want answers: $answer"
done

# A Windows kit serves one pointer size: a consumer of the other is turned
# away before it links, told which kit it found and which one to use.
if [ "$kind" != native ]; then
  cat >"$work/architecture.cmake" <<'CMAKE'
set(PACKAGE_FIND_VERSION ${want})
string(REPLACE "." ";" parts ${want})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
include(${file})
message("${PACKAGE_VERSION_UNSUITABLE}|${PACKAGE_VERSION}")
CMAKE
  if [ "$kind" = win64 ]; then own=8 other=4 other_kit=win32; else own=4 other=8 other_kit=win64; fi
  version_file=$stage/$libdir/cmake/ulmavexa/ulmavexaConfigVersion.cmake
  ask() { cmake -DCMAKE_SIZEOF_VOID_P="$1" -Dwant="$major.$minor" -Dfile="$version_file" \
                -P "$work/architecture.cmake" 2>&1; }
  answer=$(ask $own)
  [ "$answer" = "|$version" ] || fail "a consumer of the kit's own pointer size is told: $answer"
  answer=$(ask $other)
  own_bits=$((own * 8)) other_bits=$((other * 8))
  [ "$answer" = "TRUE|$version, the $own_bits-bit Windows build ($kind), but this project builds $other_bits-bit code: use the $other_kit package, ulmavexa-$version-$other_kit" ] ||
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

# Configures and builds tests/consumer through find_package in
# BUILD_DIR; the log goes beside it.
build_cmake_consumer() {  # BUILD_DIR CMAKE_ARGS...
  local dir=$1 found
  shift
  cmake -S "$source/tests/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_BUILD_TYPE=Release \
        "$@" >"$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "the consumer in $dir does not configure"; return 1; }
  found=$(sed -n 's/^ulmavexa_DIR:PATH=//p' "$dir/CMakeCache.txt")
  [ "$found" = "$stage/$libdir/cmake/ulmavexa" ] || fail "find_package found the package in '$found'"
  cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "the consumer in $dir does not build"; return 1; }
}

if [ "$kind" != native ]; then
  # x86 decorates C names with an underscore, which the import strips
  # ("noprefix"); x64 names stand as they are. /SAFESEH exists on x86 only.
  if [ "$kind" = win64 ]; then
    machine=i386:x86-64 msvc_target=x86_64-pc-windows-msvc exit_process=ExitProcess
    import_prefix=__imp_ name_type=name safeseh=()
  else
    machine=i386 msvc_target=i686-pc-windows-msvc exit_process=ExitProcess@4
    import_prefix=__imp__ name_type=noprefix safeseh=(/safeseh)
  fi
  # MinGW, through the package: the GNU import library.
  if build_cmake_consumer "$work/cmake-build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"; then
    cmp -s "$work/cmake-build/ulmavexa.dll" "$stage/bin/ulmavexa.dll" ||
      fail "the consumer's ulmavexa.dll is not the installed one"
    run_in_scratch cmake "$EMULATOR" "$work/cmake-build/consumer.exe" || fail "the CMake consumer failed"
    starts_with_rule "$work/run-cmake/KelvoranLog.txt" || fail "the CMake consumer's log has no rule line"
  fi

  # A Visual C++-style toolchain, through the same package: it must get
  # ulmavexa.lib, since on x86 lld-link /safeseh refuses libulmavexa.dll.a.
  msvc=$work/msvc-build
  mkdir -p "$msvc"
  # No C runtime, so the one kernel32 call it makes comes from an import
  # library made here.
  printf 'LIBRARY kernel32.dll\nEXPORTS\n%s\n' "$exit_process" >"$msvc/kernel32.def"
  "$LLVM_DLLTOOL" -m "$machine" -k -d "$msvc/kernel32.def" -l "$msvc/kernel32.lib"
  if build_cmake_consumer "$work/msvc-cmake-build" \
       -DCMAKE_TOOLCHAIN_FILE="$source/tests/consumer/clang-cl.cmake" -DMSVC_TARGET="$msvc_target" \
       -DCLANG_CL="$CLANG_CL" -DLLD_LINK="$LLD_LINK" -DLLVM_LIB="$LLVM_LIB" \
       -DKERNEL32_LIB="$msvc/kernel32.lib"; then
    link=$(cat "$work/msvc-cmake-build/CMakeFiles/consumer.dir/link.txt")
    # x64 links take the GNU import library too, so the library named is the test there.
    grep -qF "$stage/$libdir/ulmavexa.lib" <<<"$link" || fail "the Visual C++-style consumer was not handed ulmavexa.lib"
    if grep -q 'libulmavexa\.dll\.a' <<<"$link"; then fail "the Visual C++-style consumer links libulmavexa.dll.a"; fi
    if [ "$kind" = win32 ]; then
      grep -q '/safeseh' <<<"$link" || fail "the Visual C++-style consumer was not linked with /safeseh"
    fi
    cp "$stage/bin/ulmavexa.dll" "$work/msvc-cmake-build/"
    run_in_scratch msvc-cmake "$EMULATOR" "$work/msvc-cmake-build/consumer.exe" && msvc_status=0 || msvc_status=$?
    [ "$msvc_status" -eq 0 ] || fail "the Visual C++-style CMake consumer exits with $msvc_status"
    [ "$(tail -c 12 "$work/run-msvc-cmake/KelvoranLog.txt")" = $'\r\nmsvc entry' ] ||
      fail "the Visual C++-style CMake consumer's entry is not at the end of its log"
  fi

  # pkg-config with MinGW: the flags alone build it.
  pkgconfig_build=$work/pkg-config-build
  mkdir -p "$pkgconfig_build"
  export PKG_CONFIG_LIBDIR=$stage/$libdir/pkgconfig
  [ "$(pkg-config --modversion ulmavexa)" = "$version" ] || fail "pkg-config gives the version $(pkg-config --modversion ulmavexa)"
  read -r -a flags <<<"$(pkg-config --cflags --libs ulmavexa)"
  "$MINGW_CC" -std=c99 -Wall -Wextra -pedantic -Werror -DEXPECTED_VERSION="\"$version\"" \
     "$source/tests/consumer/main.c" "${flags[@]}" -o "$pkgconfig_build/consumer.exe" ||
     fail "the MinGW pkg-config consumer does not build"
  cp "$stage/bin/ulmavexa.dll" "$pkgconfig_build/"
  run_in_scratch pkg-config "$EMULATOR" "$pkgconfig_build/consumer.exe" || fail "the MinGW pkg-config consumer failed"
  unset PKG_CONFIG_LIBDIR

  out=$(run_in_scratch qvrxdiag "$EMULATOR" "$stage/bin/qvrxdiag.exe") && qvrxdiag_status=0 || qvrxdiag_status=$?
  # 0 all clean, 1 findings (no echo without privileges, say); 3 no library.
  [ "$qvrxdiag_status" -le 1 ] || fail "the installed qvrxdiag.exe exits with $qvrxdiag_status:"$'\n'"$out"
  out=${out//$'\r'/}  # the console's line ends
  # It names the DLL it loaded: the installed one, beside it.
  if ! { grep -qxF "qvrxdiag $version ($kind)" <<<"$out" &&
         grep -qx 'library  *[A-Z]:\\.*\\stage\\bin\\ulmavexa\.dll' <<<"$out"; }; then
    fail "qvrxdiag.exe says:"$'\n'"$out"
  fi
  starts_with_rule "$work/run-qvrxdiag/KelvoranLog.txt" || fail "qvrxdiag.exe wrote no log"

  # ulmavexa.lib: the thirteen names, imported by name from "ulmavexa.dll".
  imports=$("$LLVM_READOBJ" --coff-imports "$stage/$libdir/ulmavexa.lib")
  names=$(sed -n "s/^Symbol: $import_prefix//p" <<<"$imports" | LC_ALL=C sort)
  want=$(awk '{ print $2 }' "$EXPORT_LIST" | LC_ALL=C sort)
  [ "$(wc -l <<<"$want")" -eq 13 ] || fail "$EXPORT_LIST does not list thirteen exports"
  [ "$names" = "$want" ] || fail "ulmavexa.lib imports:"$'\n'"$names"
  dlls=$(sed -n 's/^File: \(.*\.dll\)$/\1/p' <<<"$imports" | sort -u)
  [ "$dlls" = ulmavexa.dll ] || fail "ulmavexa.lib names the DLLs: $dlls"
  [ "$(grep -c "^Name type: $name_type\$" <<<"$imports")" -eq 13 ] ||
    fail "ulmavexa.lib does not import the undecorated names"

  # The Visual C++ way by hand: compiled for the MSVC ABI, linked by lld-link.
  "$CLANG" --target="$msvc_target" -ffreestanding -O1 -Wall -Wextra -Werror \
           -I "$stage/include" -c "$source/tests/consumer/msvc_main.c" -o "$msvc/msvc_main.obj"
  "$LLD_LINK" /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib "${safeseh[@]}" \
              /out:"$msvc/msvc_consumer.exe" "$msvc/msvc_main.obj" "$stage/$libdir/ulmavexa.lib" \
              "$msvc/kernel32.lib" || fail "lld-link cannot link against ulmavexa.lib"
  cp "$stage/bin/ulmavexa.dll" "$msvc/"
  run_in_scratch msvc "$EMULATOR" "$msvc/msvc_consumer.exe" && msvc_status=0 || msvc_status=$?
  [ "$msvc_status" -eq 0 ] || fail "the Visual C++ style consumer exits with $msvc_status"
  log=$work/run-msvc/KelvoranLog.txt
  starts_with_rule "$log" || fail "the Visual C++ style consumer's log has no rule line"
  [ "$(tail -c 12 "$log")" = $'\r\nmsvc entry' ] ||
    fail "the Visual C++ style consumer's entry is not at the end of its log"
else
  if build_cmake_consumer "$work/cmake-build"; then
    [ "$(ldd "$work/cmake-build/consumer" | sed -n "s/.*libulmavexa\\.so\\.$major => \\([^ ]*\\).*/\\1/p")" = \
      "$stage/$libdir/libulmavexa.so.$major" ] || fail "the CMake consumer does not use the installed library"
    run_in_scratch cmake "$work/cmake-build/consumer" || fail "the CMake consumer failed"
  fi

  # pkg-config: the flags alone build it.
  export PKG_CONFIG_PATH=$stage/$libdir/pkgconfig
  [ "$(pkg-config --modversion ulmavexa)" = "$version" ] || fail "pkg-config gives the version $(pkg-config --modversion ulmavexa)"
  read -r -a flags <<<"$(pkg-config --cflags --libs ulmavexa)"
  pc_libdir=$(pkg-config --variable=libdir ulmavexa)
  mkdir -p "$work/pkg-config-build"
  cc -std=c99 -Wall -Wextra -pedantic -Werror -DEXPECTED_VERSION="\"$version\"" \
     "$source/tests/consumer/main.c" "${flags[@]}" \
     -Wl,-rpath,"$pc_libdir" -o "$work/pkg-config-build/consumer" || fail "the pkg-config consumer does not build"
  run_in_scratch pkg-config "$work/pkg-config-build/consumer" || fail "the pkg-config consumer failed"

  out=$(run_in_scratch qvrxdiag "$stage/bin/qvrxdiag") && qvrxdiag_status=0 || qvrxdiag_status=$?
  [ "$qvrxdiag_status" -le 1 ] || fail "the installed qvrxdiag exits with $qvrxdiag_status:"$'\n'"$out"
  # It loads the installed library, found through its run path.
  if ! { grep -qxF "qvrxdiag $version (native)" <<<"$out" &&
         grep -qxF "               the file $(realpath "$stage/$libdir/libulmavexa.so.$version")" <<<"$out"; }; then
    fail "qvrxdiag says:"$'\n'"$out"
  fi
  starts_with_rule "$work/run-qvrxdiag/KelvoranLog.txt" || fail "qvrxdiag wrote no log"
fi
[ $status -eq 0 ] && echo "ok: $kind consumers against $stage"
exit $status
