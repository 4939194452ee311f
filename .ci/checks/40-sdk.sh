#!/usr/bin/env bash
# The script SDK, used as script developers would, on Linux and for Windows:
#  - install it from build/ (with its Windows libraries) into a temporary prefix and check what
#    it holds: headers (each compiling on its own with g++, and with clang-cl /W4 /WX for x86 and
#    x64), the Linux and both Windows libraries, the package, the toolchain files, tarn-host;
#  - a plain install is the linux component: no bin/tarn-host.exe, check-windows-dll and the
#    default scenarios under share/tarn-host/, the DLL rules' files in the package;
#  - pack it with cpack: the .tar.gz, the .deb and both .zip archives, named with 4.8.6.0, each
#    zip with its README.txt and bin/tarn_capture.dll of its machine; the deployment bundles
#    kovalin-1.0.0.1-windows-ARCH.zip with exactly kovalin.dll, kovalin.tarn_ui, tarn-host.exe,
#    tarn-host-serve.exe and tarn_capture.dll of their machine and README.txt, whose
#    tarn-host.exe wraps kovalin.dll with the capture module beside it (under Wine);
#  - install the .deb with apt-get, build the example with the package found under /usr with no
#    prefix, check it with tarn-host from the PATH, remove the package: nothing left under /usr;
#  - build examples/alarm_panel out of the tree from the prefix alone, three ways: .so, x86 DLL
#    and x64 DLL (only the toolchain chosen on the command line);
#  - inspect both DLLs (scripts/check-windows-dll: machine, the one export, KERNEL32 only, no TLS
#    or initialiser sections, the version record with the example's own name and version);
#  - build tests/sdk/record_panel with every argument of the version record, with the SDK's
#    toolchain from the prefix and with Microsoft-style tools (clang-cl, lld-link, llvm-rc; as
#    Visual Studio's CMake would) from the unpacked Windows zip, and check the record's texts;
#  - build examples/alarm_panel from each unpacked zip with the zip's own toolchain file, as its
#    README.txt says;
#  - check that the package refuses, with its reason (the whole sentence), a build it has no
#    library for;
#  - drive every DLL under Wine with the C ABI host (tests/abi/abi_host.c --any-script): created,
#    every kind delivered, "AS" last; x64 with wine64, x86 with wine where this machine runs
#    32-bit programs (scripts/can-run-32bit);
#  - run alarm_panel.so under tarn-host with its scenario and through tarn-host check; the
#    installed tarn-host and libexec/tarn-host/tarn-host-serve need no library beyond the C and
#    C++ runtimes (serve's HTTP stack is built into it);
#  - run the example's DLLs with the installed tarn-host, which hands them under Wine to the
#    tarn-host.exe the SDK holds (libexec/tarn-host/windows-ARCH/), with their scenario and
#    through tarn-host check (every check must pass), x86 where this machine runs 32-bit
#    programs, and serve them (the installed tarn-host-serve.exe under Wine); each zip holds
#    bin/tarn-host.exe and bin/tarn-host-serve.exe of its machine.
# tarn-host.exe comes from scripts/build-windows (.ci/checks/30-windows.sh has run it; this
# script runs it when it has not).
# Prints the size of each DLL and archive. TARN_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
# The build folder that CI has just built (the README's); another one can be named for a local run.
build=${TARN_BUILD_DIR:-build}

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-sdk.XXXXXX")
wineprefix="$work/wineprefix"
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
cleanup() {
  for each in "$wineprefix" "$wineprefix-x64" "$wineprefix-x86"; do
    if [ -d "$each" ]; then
      WINEPREFIX="$each" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"
package_dir="$prefix/lib/cmake/tarn_script_helper"

fail() {
  echo "40-sdk: $*" >&2
  exit 1
}
size() { stat -c %s "$1"; }

echo "--- the Windows tools, and the SDK's Windows libraries in $build"
scripts/install-deps windows
win_root=${TARN_WIN_BUILD_ROOT:-$PWD}
if [ ! -f "$win_root/build-win-x86/tarn-host.exe" ] || [ ! -f "$win_root/build-win-x64/tarn-host.exe" ]; then
  scripts/build-windows >"$work/build-windows.log" 2>&1 ||
    { tail -30 "$work/build-windows.log"; fail "scripts/build-windows failed"; }
fi
cmake -S . -B "$build" -DTARN_SDK_WINDOWS=ON >"$work/configure.log" 2>&1 ||
  { tail -20 "$work/configure.log"; fail "configuring $build with the Windows libraries failed"; }
grep '^-- SDK:' "$work/configure.log" || true
cmake --build "$build" -j2

echo "--- install the SDK into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

# The install holds the public headers, flat under include/tarn/, and no internal header.
for header in tarn_script_helper.h tarn_client_callback.h tarn_string.h tarn_stringlist.h; do
  [ -f "$prefix/include/tarn/$header" ] || fail "$header not installed"
done
if [ -e "$prefix/include/tarn/tarn_platform.h" ] || grep -rq 'tarn_platform' "$prefix/include"; then
  fail "the platform layer leaks into the installed headers"
fi
for file in lib/libtarn_script_helper.a bin/tarn-host \
  lib/cmake/tarn_script_helper/{tarn_script_helperConfig.cmake,TarnScriptModule.cmake} \
  lib/cmake/tarn_script_helper/{windows-x86.cmake,windows-x64.cmake} \
  lib/cmake/tarn_script_helper/{tarn_script_module.map,tarn_script_module.def}; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
"$prefix/bin/tarn-host" run --help >/dev/null || fail "the installed tarn-host does not run"
# exe_machine FILE: the PE format objdump reads in it (pei-i386 or pei-x86-64).
exe_machine() { x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p'; }
for arch in x86 x64; do
  case $arch in x86) format=pei-i386 ;; x64) format=pei-x86-64 ;; esac
  for program in tarn-host.exe tarn-host-serve.exe tarn_capture.dll; do
    exe="$prefix/libexec/tarn-host/windows-$arch/$program"
    [ -f "$exe" ] || fail "libexec/tarn-host/windows-$arch/$program not installed"
    [ "$(exe_machine "$exe")" = "$format" ] ||
      fail "libexec/tarn-host/windows-$arch/$program is $(exe_machine "$exe"), not $format"
  done
done
[ -f "$prefix/libexec/tarn-host/tarn_capture.so" ] || fail "libexec/tarn-host/tarn_capture.so not installed"
if grep -q "SDK: no tarn-host.exe\|SDK: no tarn-host-serve.exe" "$work/install.log"; then
  fail "the install warned of a missing tarn-host.exe or tarn-host-serve.exe"
fi
# A plain install is the linux component: the Windows programs under libexec/ only, no bin/*.exe.
[ ! -e "$prefix/bin/tarn-host.exe" ] || fail "the install holds a stray bin/tarn-host.exe"
[ -z "$(find "$prefix" -maxdepth 1 -type f)" ] ||
  fail "the install's top holds files: $(find "$prefix" -maxdepth 1 -type f)"
for file in share/tarn-host/check-windows-dll share/tarn-host/demo.scenario \
  share/tarn-host/any_script.scenario lib/cmake/tarn_script_helper/TarnScriptModuleRules.cmake \
  lib/cmake/tarn_script_helper/tarn_script_imports.txt \
  lib/cmake/tarn_script_helper/{TarnScriptCoverage.cmake,TarnScriptCoverageReport.cmake}; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done

# The Windows libraries: COFF archives whose every member is an object for their machine.
for arch in x86 x64; do
  library="$prefix/lib/windows-$arch/tarn_script_helper.lib"
  [ -f "$library" ] || fail "lib/windows-$arch/tarn_script_helper.lib not installed"
  case $arch in x86) machine=IMAGE_FILE_MACHINE_I386 ;; x64) machine=IMAGE_FILE_MACHINE_AMD64 ;; esac
  members=$(llvm-ar t "$library" | wc -l)
  machines=$(llvm-readobj --file-headers "$library" | sed -n 's/^ *Machine: \([A-Z0-9_]*\).*/\1/p' |
    sort | uniq -c | sed 's/^ *//')
  [ "$machines" = "$members $machine" ] ||
    fail "lib/windows-$arch: $members members, machines: ${machines:-none} (expected $machine)"
  echo "lib/windows-$arch/tarn_script_helper.lib: $members COFF objects, $machine, $(size "$library") bytes"
done

echo "--- every installed header compiles on its own: g++, and clang-cl /W4 /WX for x86 and x64"
clang_cl=$(command -v clang-cl clang-cl-14 | head -1)
[ -n "$clang_cl" ] || fail "clang-cl not found (Debian's clang package)"
for header in "$prefix"/include/tarn/*.h; do
  name=$(basename "$header")
  printf '#include <tarn/%s>\n' "$name" >"$work/header.cpp"
  c++ -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -Werror -fsyntax-only \
    -nostdinc++ -I"$prefix/include" -x c++ "$work/header.cpp" ||
    fail "$name does not compile with g++"
  for target in i686-pc-windows-msvc x86_64-pc-windows-msvc; do
    "$clang_cl" --target=$target /std:c++17 /W4 /WX /Zs /I"$prefix/include" \
      "$work/header.cpp" || fail "$name does not compile with clang-cl /W4 /WX for $target"
  done
done
echo "$(ls "$prefix"/include/tarn/*.h | wc -l) headers compile with g++ and clang-cl (x86, x64)"

echo "--- cpack: the SDK's archives"
(cd "$build" && cpack) >"$work/cpack.log" 2>&1 || { tail -20 "$work/cpack.log"; fail "cpack failed"; }
archives="$build/packages"
tarball="$archives/tarn_script_helper-4.8.6.0-linux-x86_64.tar.gz"
deb="$(realpath "$archives")/tarn-script-sdk_4.8.6.0_amd64.deb" # apt-get takes a path, not a name
for archive in "$tarball" "$archives"/tarn_script_helper-4.8.6.0-windows-{x86,x64}.zip "$deb" \
  "$archives"/kovalin-1.0.0.1-windows-{x86,x64}.zip; do
  [ -f "$archive" ] || fail "cpack made no $(basename "$archive")"
  echo "$(basename "$archive"): $(size "$archive") bytes"
done
listing=$(tar tzf "$tarball")
for file in bin/tarn-host include/tarn/tarn_script_helper.h lib/libtarn_script_helper.a \
  lib/windows-x86/tarn_script_helper.lib lib/windows-x64/tarn_script_helper.lib \
  lib/cmake/tarn_script_helper/windows-x64.cmake \
  libexec/tarn-host/tarn-host-serve libexec/tarn-host/tarn_capture.so \
  libexec/tarn-host/windows-x86/tarn-host.exe libexec/tarn-host/windows-x64/tarn-host.exe \
  libexec/tarn-host/windows-x86/tarn-host-serve.exe \
  libexec/tarn-host/windows-x64/tarn-host-serve.exe \
  libexec/tarn-host/windows-x86/tarn_capture.dll libexec/tarn-host/windows-x64/tarn_capture.dll; do
  grep -qx "tarn_script_helper-4.8.6.0-linux-x86_64/$file" <<<"$listing" ||
    fail "the tarball holds no $file"
done
# Each zip unpacked into a folder of its own, as Windows' "Extract All" does: the headers, the
# package and the library of its machine, nothing else.
for arch in x86 x64; do
  zip_sdk="$work/windows-$arch"
  python3 -m zipfile -e "$archives/tarn_script_helper-4.8.6.0-windows-$arch.zip" "$zip_sdk"
  for file in include/tarn/tarn_script_helper.h lib/windows-$arch/tarn_script_helper.lib \
    lib/cmake/tarn_script_helper/tarn_script_helperConfig.cmake bin/tarn-host.exe \
    bin/tarn-host-serve.exe bin/tarn_capture.dll lib/cmake/tarn_script_helper/windows-$arch.cmake; do
    [ -f "$zip_sdk/$file" ] || fail "the $arch zip holds no $file"
  done
  case $arch in x86) format=pei-i386 ;; x64) format=pei-x86-64 ;; esac
  for program in tarn-host.exe tarn-host-serve.exe tarn_capture.dll; do
    [ "$(exe_machine "$zip_sdk/bin/$program")" = "$format" ] ||
      fail "the $arch zip's bin/$program is $(exe_machine "$zip_sdk/bin/$program")"
  done
  echo "the $arch zip holds bin/tarn-host.exe, bin/tarn-host-serve.exe and bin/tarn_capture.dll ($format)"
  other=$(find "$zip_sdk/lib" -mindepth 1 -maxdepth 1 ! -name cmake ! -name "windows-$arch" | head -1)
  [ -z "$other" ] || fail "the $arch zip holds ${other#"$zip_sdk"/}"
  grep -q "With Visual Studio" "$zip_sdk/README.txt" && grep -q "windows-$arch.cmake" "$zip_sdk/README.txt" ||
    fail "the $arch zip's README.txt does not give the routes for Visual Studio and the toolchain"
  # The deployment bundle: the module, its layout, the emulator of its machine, a README; the
  # emulator plays the demo on the module beside it, and checks it, under Wine.
  bundle="$work/kovalin-$arch"
  python3 -m zipfile -e "$archives/kovalin-1.0.0.1-windows-$arch.zip" "$bundle"
  contents="README.txt kovalin.dll kovalin.tarn_ui tarn-host-serve.exe tarn-host.exe tarn_capture.dll "
  [ "$(cd "$bundle" && LC_ALL=C ls | LC_ALL=C sort | tr '\n' ' ')" = "$contents" ] ||
    fail "the $arch bundle holds: $(ls "$bundle" | tr '\n' ' ')"
  for program in tarn-host.exe tarn-host-serve.exe tarn_capture.dll; do
    [ "$(exe_machine "$bundle/$program")" = "$format" ] || fail "the $arch bundle's $program is not $format"
  done
  echo "kovalin-1.0.0.1-windows-$arch.zip: $contents($format)"
done
# The bundle's README says to try it with "tarn-host.exe run" in the unpacked folder: the demo on
# the kovalin.dll beside it, all expectations held (x86 where this machine runs 32-bit programs).
for arch in x64 x86; do
  if [ "$arch" = x86 ] && ! scripts/can-run-32bit 2>/dev/null; then
    echo "the x86 bundle's tarn-host.exe run:"
    echo "skipped: this machine cannot run 32-bit programs"
    continue
  fi
  case $arch in x86) wine=$wine32 ;; x64) wine=$wine64 ;; esac
  (cd "$work/kovalin-$arch" && WINEPREFIX="$wineprefix-$arch" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" timeout 300 "$wine" tarn-host.exe run --quiet) \
    >"$work/bundle-$arch.log" 2>&1 </dev/null || { cat "$work/bundle-$arch.log"; fail "the $arch bundle's tarn-host.exe run failed"; }
  grep -q ', 0 contract violations, 12 of 12 expectations held' "$work/bundle-$arch.log" ||
    { cat "$work/bundle-$arch.log"; fail "the $arch bundle's demo did not hold"; }
  echo "the $arch bundle, tarn-host.exe run: $(grep 'expectations held' "$work/bundle-$arch.log" | tr -d '\r')"
  # Its README's capture: tarn-host.exe wraps the module with the capture module beside it.
  (cd "$work/kovalin-$arch" && WINEPREFIX="$wineprefix-$arch" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" timeout 300 "$wine" tarn-host.exe capture wrap \
    kovalin.dll wrapped) >"$work/wrap-$arch.log" 2>&1 </dev/null ||
    { cat "$work/wrap-$arch.log"; fail "the $arch bundle's tarn-host.exe capture wrap failed"; }
  cmp -s "$work/kovalin-$arch/wrapped/kovalin.dll" "$work/kovalin-$arch/tarn_capture.dll" &&
    cmp -s "$work/kovalin-$arch/wrapped/kovalin.dll.real" "$work/kovalin-$arch/kovalin.dll" ||
    fail "the $arch bundle's capture wrap did not put tarn_capture.dll in front of kovalin.dll"
  echo "the $arch bundle, tarn-host.exe capture wrap: kovalin.dll is tarn_capture.dll, kovalin.dll.real beside it"
done

# configure NAME SOURCE BINARY [CMAKE ARGUMENTS...]: configures a project out of the tree, from
# the given prefix alone; the log is kept in the binary folder's parent.
configure() {
  local name=$1 from=$2 binary=$3
  shift 3
  cmake -S "$from" -B "$binary" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$binary.log" 2>&1 ||
    { tail -30 "$binary.log"; fail "configuring $name failed"; }
}

# built_from BINARY PREFIX: the package came from PREFIX, and nothing was compiled against the
# source tree.
built_from() {
  local found
  found=$(sed -n 's/^tarn_script_helper_DIR:PATH=//p' "$1/CMakeCache.txt")
  [ "$found" = "$2/lib/cmake/tarn_script_helper" ] ||
    fail "$1: package found at '$found', not in $2"
  if grep -Eq "$source/(boundary|strings|commands|platform)" "$1/compile_commands.json"; then
    fail "$1 was compiled against the source tree"
  fi
}

echo "--- examples/alarm_panel from the installed SDK: .so, x86 DLL, x64 DLL"
example="$work/alarm_panel"
configure "alarm_panel (Linux)" examples/alarm_panel "$example" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$example" -j2
built_from "$example" "$prefix"
module="$example/alarm_panel.so"
exports=$(nm -D --defined-only "$module" | awk '{print $NF}')
[ "$exports" = "load_tarn_client_script" ] ||
  fail "alarm_panel.so exports '$exports', expected only load_tarn_client_script"
echo "alarm_panel.so: $(size "$module") bytes"

for arch in x86 x64; do
  dir="$work/alarm_panel-$arch"
  configure "alarm_panel ($arch DLL)" examples/alarm_panel "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$package_dir/windows-$arch.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build "$dir" -j2
  built_from "$dir" "$prefix"
  echo "=== scripts/check-windows-dll on the $arch alarm_panel.dll ($(size "$dir/alarm_panel.dll") bytes)"
  scripts/check-windows-dll "$arch" "$dir/alarm_panel.dll" --version 1.0.0.0 \
    --string FileDescription=alarm_panel --string ProductName=alarm_panel \
    --string FileVersion=1.0.0.0 --string CompanyName= --string LegalCopyright= ||
    fail "the $arch alarm_panel.dll fails its checks"
done

echo "--- examples/alarm_panel from each unpacked zip with the zip's own toolchain file (its README's route)"
for arch in x86 x64; do
  dir="$work/alarm_panel-zip-$arch"
  configure "alarm_panel (the $arch zip's toolchain)" examples/alarm_panel "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$work/windows-$arch/lib/cmake/tarn_script_helper/windows-$arch.cmake" \
    -DCMAKE_PREFIX_PATH="$work/windows-$arch"
  cmake --build "$dir" -j2
  built_from "$dir" "$work/windows-$arch"
  [ "$(exe_machine "$dir/alarm_panel.dll")" = "$(case $arch in x86) echo pei-i386 ;; x64) echo pei-x86-64 ;; esac)" ] ||
    fail "alarm_panel.dll from the $arch zip is $(exe_machine "$dir/alarm_panel.dll")"
  echo "alarm_panel.dll from the $arch zip's toolchain: $(size "$dir/alarm_panel.dll") bytes"
done

echo "--- tests/sdk/record_panel: the whole version record, with the SDK's toolchain and with"
echo "    Microsoft-style tools (clang-cl, lld-link, llvm-rc) from the unpacked Windows zip"
record_checks=(--version 2.7.1.12
  --string 'FileDescription=Alarm panel "record" test; C:\panels'
  --string 'CompanyName=Ærøskøbing Sendetechnik'
  --string 'LegalCopyright=© 2024 kovalin panel team 😀'
  --string ProductName=record_panel --string FileVersion=2.7.1.12 --string ProductVersion=2.7.1.12)
record_builds=("x64 toolchain Release" "x86 msvc Debug" "x64 msvc Release")
for build_kind in "${record_builds[@]}"; do
  read -r arch tools type <<<"$build_kind"
  dir="$work/record_panel-$arch-$tools"
  if [ "$tools" = toolchain ]; then
    configure "record_panel ($build_kind)" tests/sdk/record_panel "$dir" \
      -DCMAKE_TOOLCHAIN_FILE="$package_dir/windows-$arch.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE="$type"
    built_from "$dir" "$prefix"
  else
    configure "record_panel ($build_kind)" tests/sdk/record_panel "$dir" \
      -DCMAKE_TOOLCHAIN_FILE="$source/tests/sdk/msvc-like.cmake" -DTARN_TEST_MACHINE="$arch" \
      -DCMAKE_PREFIX_PATH="$work/windows-$arch" -DCMAKE_BUILD_TYPE="$type"
    built_from "$dir" "$work/windows-$arch"
  fi
  cmake --build "$dir" -j2
  echo "=== scripts/check-windows-dll on record_panel.dll, $build_kind ($(size "$dir/record_panel.dll") bytes)"
  scripts/check-windows-dll "$arch" "$dir/record_panel.dll" "${record_checks[@]}" ||
    fail "record_panel.dll ($build_kind) fails its checks"
done

echo "--- the package refuses a build it holds no library for, saying why"
# refused NAME PREFIX EXPECTED [CMAKE ARGUMENTS...]: configuring alarm_panel fails with EXPECTED.
refused() {
  local name=$1 from=$2 expected=$3 dir="$work/refused-$1"
  shift 3
  if cmake -S examples/alarm_panel -B "$dir" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_PREFIX_PATH="$from" "$@" >"$dir.log" 2>&1; then
    fail "$name: the package was found"
  fi
  # CMake wraps the reason over lines: it is looked for with the lines joined.
  tr -s ' \n' '  ' <"$dir.log" | grep -qF "$expected" || { tail -20 "$dir.log"; fail "$name: no '$expected'"; }
  echo "refused, $name: \"$expected\""
}
refused "a Linux build from the x64 zip" "$work/windows-x64" \
  "this install holds the Windows libraries only, and no library for Linux. Build the script for Windows: with Visual Studio or in its developer command prompt, or with the toolchain file of this install's machine beside this file (windows-x64.cmake or windows-x86.cmake), as README.txt at the top of this install says. For a Linux module, use the Linux SDK."
refused "an x86 build from the x64 zip" "$work/windows-x64" \
  "this install holds no library for Windows x86" \
  -DCMAKE_TOOLCHAIN_FILE="$package_dir/windows-x86.cmake"

echo "--- the Debian package: installed under /usr, found there without a prefix, removed"
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  fail "installing the .deb needs root or sudo"
fi
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
dpkg -s tarn-script-sdk >/dev/null 2>&1 && fail "tarn-script-sdk is installed already; remove it first"
remove_deb() { as_root apt-get remove -y -q tarn-script-sdk >/dev/null 2>&1 || true; }
trap 'remove_deb; cleanup' EXIT
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q "$deb" >"$work/deb-install.log" 2>&1 ||
  { cat "$work/deb-install.log"; fail "apt-get install $deb failed"; }
[ "$(command -v tarn-host)" = /usr/bin/tarn-host ] || fail "tarn-host is not /usr/bin/tarn-host on the PATH"
configure "alarm_panel (from /usr)" examples/alarm_panel "$work/alarm_panel-deb"
found=$(sed -n 's/^tarn_script_helper_DIR:PATH=//p' "$work/alarm_panel-deb/CMakeCache.txt")
[ "$found" = /usr/lib/cmake/tarn_script_helper ] || fail "the package was found at '$found', not under /usr"
cmake --build "$work/alarm_panel-deb" -j2
tarn-host check --module "$work/alarm_panel-deb/alarm_panel.so" >"$work/deb-check.log" ||
  { cat "$work/deb-check.log"; fail "tarn-host check from the package failed"; }
echo "from the .deb: package in $found, $(tail -1 "$work/deb-check.log")"
as_root apt-get remove -y -q tarn-script-sdk >"$work/deb-remove.log" 2>&1 ||
  { cat "$work/deb-remove.log"; fail "apt-get remove tarn-script-sdk failed"; }
for gone in /usr/bin/tarn-host /usr/include/tarn /usr/lib/cmake/tarn_script_helper /usr/libexec/tarn-host \
  /usr/share/tarn-host; do
  [ ! -e "$gone" ] || fail "$gone is left after the package was removed"
done
echo "the .deb removed cleanly"

echo "--- every DLL under Wine: the C ABI host creates it, delivers every kind, deletes it"
cflags=(-std=c11 -Wall -Wextra -Werror -O2 -static-libgcc)
i686-w64-mingw32-gcc "${cflags[@]}" tests/abi/abi_host.c -o "$work/abi_host-x86.exe"
x86_64-w64-mingw32-gcc "${cflags[@]}" tests/abi/abi_host.c -o "$work/abi_host-x64.exe"
can_run_32bit=1
scripts/can-run-32bit 2>/dev/null || can_run_32bit=0
wine_runs=0
for dll in "$work/alarm_panel-x64/alarm_panel.dll" "$work/record_panel-x64-msvc/record_panel.dll" \
  "$work/alarm_panel-x86/alarm_panel.dll" "$work/record_panel-x86-msvc/record_panel.dll"; do
  case $dll in
  *-x64*) arch=x64 wine=$wine64 ;;
  *) arch=x86 wine=$wine32 ;;
  esac
  what="$(basename "$(dirname "$dll")")/$(basename "$dll")"
  if [ "$arch" = x86 ] && [ "$can_run_32bit" = 0 ]; then
    echo "$what under wine:"
    echo "skipped: this machine cannot run 32-bit programs"
    continue
  fi
  dir=$(dirname "$dll")
  cp "$work/abi_host-$arch.exe" "$dir/abi_host.exe"
  log="$dir/abi_host.log"
  status=0
  (cd "$dir" && WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 600 "$wine" abi_host.exe --any-script "$(basename "$dll")") >"$log" 2>&1 </dev/null ||
    status=$?
  tr -d '\r' <"$log" >"$log.txt"
  closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log.txt" | tail -1 || true)
  if [ "$status" -ne 0 ] || [[ ! "$closing" =~ ^[1-9][0-9]*\ passed,\ 0\ failed$ ]]; then
    cat "$log.txt"
    fail "$what under $(basename "$wine"): exit status $status, ${closing:-no closing line}"
  fi
  grep -q '^PASS deletion sends "AS" once, as the last command$' "$log.txt" ||
    fail "$what: no check that \"AS\" came last"
  echo "$what under $(basename "$wine"): $closing ($(grep '^note:' "$log.txt" | sed 's/^note: //'))"
  wine_runs=$((wine_runs + 1))
done

echo "--- run alarm_panel.so under tarn-host with its scenario"
"$prefix/bin/tarn-host" run --module "$module" --scenario examples/alarm_panel/alarm_panel.scenario

echo "--- tarn-host check on alarm_panel.so"
"$prefix/bin/tarn-host" check --module "$module"

echo "--- the installed tarn-host and its serve need no library beyond the C and C++ runtimes"
[ -f "$prefix/libexec/tarn-host/tarn-host-serve" ] || fail "libexec/tarn-host/tarn-host-serve not installed"
"$prefix/bin/tarn-host" serve --help | grep -q '^usage: tarn-host serve ' ||
  fail "the installed tarn-host does not start its serve"
python3 tests/host/serve_program.py objdump "$prefix/bin/tarn-host" \
  "$prefix/libexec/tarn-host/tarn-host-serve" "$module" ||
  fail "the installed tarn-host or its serve needs more than the C and C++ runtimes"

echo "--- run alarm_panel.dll with the installed tarn-host (its tarn-host.exe, under Wine)"
# The Wine prefixes of the CTest runs in the build folder, made there already (or here once).
case $build in
/*) export XDG_CACHE_HOME="$build/wine-cache" ;;
*) export XDG_CACHE_HOME="$source/$build/wine-cache" ;;
esac
checked=0
for arch in x64 x86; do
  if [ "$arch" = x86 ] && [ "$can_run_32bit" = 0 ]; then
    echo "alarm_panel.dll (x86) under the installed tarn-host:"
    echo "skipped: this machine cannot run 32-bit programs"
    continue
  fi
  log="$work/run-alarm_panel-$arch.log"
  "$prefix/bin/tarn-host" run --module "$work/alarm_panel-$arch/alarm_panel.dll" \
    --scenario examples/alarm_panel/alarm_panel.scenario >"$log" 2>&1 ||
    { tail -30 "$log"; fail "the installed tarn-host failed on the $arch alarm_panel.dll"; }
  echo "alarm_panel.dll ($arch): $(tail -1 "$log")"
  "$prefix/bin/tarn-host" check --module "$work/alarm_panel-$arch/alarm_panel.dll" \
    --json "$work/check-alarm_panel-$arch.json" >"$log" 2>&1 ||
    { cat "$log"; fail "tarn-host check on the $arch alarm_panel.dll did not pass every check"; }
  echo "tarn-host check on alarm_panel.dll ($arch): $(tail -1 "$log")"
  checked=$((checked + 1))
  # Served by the installed tarn-host-serve.exe of the machine: the page's state answers, and
  # SIGINT ends it with exit status 0.
  "$prefix/bin/tarn-host" serve --quiet --port 0 \
    --module "$work/alarm_panel-$arch/alarm_panel.dll" >"$log" 2>&1 &
  serving=$!
  url=
  for _ in $(seq 1 300); do
    url=$(sed -n 's|.*open \(http://[^ ]*/\).*|\1|p' "$log")
    [ -n "$url" ] || ! kill -0 "$serving" 2>/dev/null && break
    sleep 0.1
  done
  state=$(curl -sf "${url}api/state" || true)
  kill -INT "$serving"
  status=0
  wait "$serving" || status=$?
  [ -n "$url" ] && [[ $state == *'"alive":true'* ]] && [ "$status" = 0 ] ||
    { cat "$log"; fail "the installed tarn-host did not serve the $arch alarm_panel.dll (exit $status)"; }
  echo "tarn-host serve on alarm_panel.dll ($arch): $url answered, exit status 0 on SIGINT"
done
echo "40-sdk: passed ($wine_runs DLLs driven under Wine, $checked through tarn-host check)"
