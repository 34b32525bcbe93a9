#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds examples/record_demo.c
# against the installed copy alone, as an application would:
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER [EMULATOR]
# On Linux through find_package and through pkg-config, then records briefly
# with each demo. On Windows (cross) with the mingw compiler against the
# installed import library, and records under the emulator (Wine) when given.
set -euo pipefail
build=$1 source=$2 cc=$3 emulator=${4:-}
demo=$source/examples/record_demo.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "install test: $*" >&2
  exit 1
}

# Runs "$@" quietly, showing its output only when it fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "failed: $*"; }
}

# Records a short file with the demo "$@" and checks that frames were compressed.
# Its streams are files, never pipes: helper processes that Wine may start
# would hold a pipe open, and the test would wait for them to end.
record() {
  local out=$work/demo.out
  (cd "$work" && "$@" --fast demo.avi </dev/null >"$out" 2>&1) || fail "the demo failed: $(cat "$out")"
  grep -Eq '^compressed frames: *[1-9]' "$out" || fail "the demo compressed no frame: $(cat "$out")"
}

quiet cmake --install "$build" --prefix "$prefix"
for header in qvavi.h qvraw.h qverrors.h qvdefs.h oxel_events.h; do
  [[ -f $prefix/include/$header ]] || fail "include/$header not installed"
done

if [[ $cc == *mingw* ]]; then
  [[ -f $prefix/bin/oxel_tools_64.dll ]] || fail "bin/oxel_tools_64.dll not installed"
  [[ -f $prefix/lib/liboxel_tools_64.dll.a ]] || fail "lib/liboxel_tools_64.dll.a not installed"
  # The camera maker supplies the driver; our stand-in only on request.
  [[ ! -e $prefix/bin/oxel_api_64.dll ]] || fail "the stand-in driver was installed by default"
  # The demo's own run-time linked in, as the DLL's is, so only the DLL and
  # the driver need to stand beside it. -static makes ld take archives alone
  # for -l names, so the import library is named by its file.
  quiet "$cc" -O2 "$demo" -I"$prefix/include" -L"$prefix/lib" -l:liboxel_tools_64.dll.a -static \
    -o "$prefix/bin/record_demo.exe"
  if [[ -n $emulator ]]; then
    quiet cmake --install "$build" --prefix "$prefix" --component stand_in_driver
    record "$emulator" "$prefix/bin/record_demo.exe"
  fi
  exit 0
fi

# The library's log goes to the Windows folder, here a scratch one.
export WINDIR=$work

quiet cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DOXEL_DEMO_SOURCE="$demo" -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$work/consumer"
record "$work/consumer/record_demo"

pc=$(find "$prefix" -name oxel_tools.pc)
[[ -n $pc ]] || fail "oxel_tools.pc not installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir oxel_tools)
# shellcheck disable=SC2046  # pkg-config's answer is a list of flags
quiet "$cc" -O2 "$demo" $(pkg-config --cflags --libs oxel_tools) -Wl,-rpath,"$libdir" \
  -o "$work/record_demo_pc"
record "$work/record_demo_pc"
