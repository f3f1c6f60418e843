#!/usr/bin/env bash
# A packager's configuration of the same source: a multiarch library
# directory (CMAKE_INSTALL_LIBDIR=lib/<triplet>) with the tests and
# benchmarks off. Builds it, installs it and checks that the layout follows
# the directory everywhere: the library and its links, the CMake package and
# pkg-config file beside it, qvrxdiag's run path; consumers through
# find_package and pkg-config, and the installed qvrxdiag, use the library
# there. Then a configuration without the tool: nothing of it is built or
# installed, nothing of tools/ added.
#   check_install_options.sh BUILD SOURCE VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$build/install-options
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
. "$source/tests/consumer/layout.sh"
libdir=lib/x86_64-linux-gnu
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

rm -rf "$work"
mkdir -p "$work"
tree=$work/tree stage=$work/stage
# No build type: the check is about the layout, and unoptimised code builds fastest.
cmake -S "$source" -B "$tree" -DCMAKE_INSTALL_LIBDIR=$libdir -DULMAVEXA_BUILD_TESTS=OFF \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "FAIL: the multiarch configuration" >&2; exit 1; }
targets=$(cmake --build "$tree" --target help)
for target in unit_tests host_tests gtest entrybench udpbench; do
  if grep -qw "$target" <<<"$targets"; then fail "the tests are off, yet $target is a target"; fi
done
cmake --build "$tree" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; echo "FAIL: the multiarch build" >&2; exit 1; }
cmake --install "$tree" --prefix "$stage" >"$work/install.log"
installed=$(listing "$stage")
[ "$installed" = "$(expected_listing native)" ] || fail "installed with $libdir:"$'\n'"$installed"

# pkg-config: the file finds the prefix from where it lies, three levels up.
export PKG_CONFIG_PATH=$stage/$libdir/pkgconfig
[ "$(realpath "$(pkg-config --variable=libdir ulmavexa)")" = "$stage/$libdir" ] ||
  fail "pkg-config's libdir is $(pkg-config --variable=libdir ulmavexa)"
read -r -a flags <<<"$(pkg-config --cflags --libs ulmavexa)"
cc -std=c99 -Wall -Wextra -pedantic -Werror -DEXPECTED_VERSION="\"$version\"" "$source/tests/consumer/main.c" \
   "${flags[@]}" -Wl,-rpath,"$stage/$libdir" -o "$work/pkg-config-consumer" || fail "the pkg-config consumer does not build"

# find_package searches lib/<triplet>/cmake by itself.
if ! cmake -S "$source/tests/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$stage" \
       >"$work/consumer.log" 2>&1 || ! cmake --build "$work/cmake-consumer" >>"$work/consumer.log" 2>&1; then
  cat "$work/consumer.log" >&2
  fail "the CMake consumer does not build"
fi
found=$(sed -n 's/^ulmavexa_DIR:PATH=//p' "$work/cmake-consumer/CMakeCache.txt")
[ "$found" = "$stage/$libdir/cmake/ulmavexa" ] || fail "find_package found the package in '$found'"

# Each program runs in a scratch directory, and the loader's trace tells
# which library it initialised.
run() {  # NAME PROGRAM
  local dir=$work/run-$1 loaded code allowed=0
  mkdir -p "$dir/config"
  (cd "$dir" && LD_DEBUG=files LD_DEBUG_OUTPUT=$dir/loader XDG_CONFIG_HOME=$dir/config "$2" >"$dir/out" 2>&1) &&
    code=0 || code=$?
  # qvrxdiag's 1: a step failed, as the echo does without the right to send it.
  [ "$1" = qvrxdiag ] && allowed=1
  [ "$code" -le "$allowed" ] || fail "$1 exits with $code: $(cat "$dir/out")"
  loaded=$(sed -n 's/.*calling init: \(.*libulmavexa\.so.*\)$/\1/p' "$dir"/loader.* | head -n 1)
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$stage/$libdir/libulmavexa.so.$version" ]; then
    fail "$1 loaded '$loaded', not the library in $stage/$libdir"
  fi
}
run pkg-config "$work/pkg-config-consumer"
run cmake "$work/cmake-consumer/consumer"
run qvrxdiag "$stage/bin/qvrxdiag"
# Its report names the file it loaded, the link resolved.
if ! { grep -qxF "qvrxdiag $version (native)" "$work/run-qvrxdiag/out" &&
       grep -qxF "               the file $(realpath "$stage/$libdir/libulmavexa.so.$version")" \
         "$work/run-qvrxdiag/out"; }; then
  fail "the installed qvrxdiag says: $(cat "$work/run-qvrxdiag/out")"
fi

# Without the tool, the tests on: neither built nor installed, nor its
# manual page, and nothing of tools/ added (the tests take the host code
# from host/).
cmake -S "$source" -B "$work/no-tools" -DULMAVEXA_BUILD_TOOLS=OFF \
      >"$work/no-tools.log" 2>&1 || { cat "$work/no-tools.log" >&2; fail "the configuration without the tool"; }
if cmake --build "$work/no-tools" --target help | grep -qw qvrxdiag; then fail "qvrxdiag is a target without the tool"; fi
if [ -e "$work/no-tools/tools" ]; then fail "tools/ is added without the tool"; fi
if grep -rq 'qvrxdiag' "$work/no-tools/cmake_install.cmake"; then fail "qvrxdiag is installed without the tool"; fi
# Inside another project's build (add_subdirectory): the tests and the
# benchmarks are off, the library is ulmavexa::ulmavexa as find_package
# gives it, and a program linked with that runs.
mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES C)
add_subdirectory("$source" ulmavexa)
add_executable(consumer "$source/tests/consumer/main.c")
target_link_libraries(consumer PRIVATE ulmavexa::ulmavexa)
target_compile_definitions(consumer PRIVATE EXPECTED_VERSION="$version")
EOF
if cmake -S "$work/outer" -B "$work/outer/build" >"$work/outer.log" 2>&1 &&
   cmake --build "$work/outer/build" --target consumer --parallel "$jobs" >>"$work/outer.log" 2>&1; then
  targets=$(cmake --build "$work/outer/build" --target help)
  for target in unit_tests host_tests gtest entrybench udpbench; do
    if grep -qw "$target" <<<"$targets"; then fail "inside another project, $target is a target"; fi
  done
  mkdir -p "$work/outer/run"
  (cd "$work/outer/run" && XDG_CONFIG_HOME=$work/outer/run "$work/outer/build/consumer" >"$work/outer/run/out" 2>&1) ||
    fail "the program linked with ulmavexa::ulmavexa in another project's build: $(cat "$work/outer/run/out")"
else
  cat "$work/outer.log" >&2
  fail "another project's build with the source tree added"
fi
[ $status -eq 0 ] && echo "ok: installing with $libdir, without the tool, and inside another project"
exit $status
