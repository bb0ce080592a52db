#!/usr/bin/env bash
# One check of the built packages, run by CTest:
#   check_package.sh CHECK
# with PACKAGES (the folder cpack wrote to), SOURCE (the source tree) and
# SCRATCH (a folder of its own for this check) in the environment. Every
# consumer is built against a package's unpacked tree, never the build tree.
set -euo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^#define TRELVOX_VERSION "\(.*\)"$/\1/p' "$SOURCE/include/trelvox.h")
tarball=$PACKAGES/trelvox-$version-linux-x86_64.tar.gz
zip=$PACKAGES/trelvox-$version-windows-x64.zip
deb_runtime=$PACKAGES/trelvox_${version}_amd64.deb
deb_dev=$PACKAGES/trelvox-dev_${version}_amd64.deb
toolchain=$SOURCE/cmake/mingw-w64-x86_64.cmake
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
cd "$SCRATCH"

fail() { echo "FAILED: $*" >&2; exit 1; }

# The command is packaged once it is part of the build.
with_command() { [ -f "$SOURCE/tools/cli/CMakeLists.txt" ]; }

# expected LIST [EXTRA...]: the list with the version filled in, plus EXTRA.
expected() {
  { sed "s/@VERSION@/$version/" "$here/$1"; shift; printf '%s\n' "$@"; } | sed '/^$/d' | sort
}

# same_files WHAT EXPECTED ACTUAL: the two sorted lists are equal.
same_files() {
  diff -u <(echo "$2") <(echo "$3") || fail "$1 differs from the expected list (- expected, + actual)"
}

# unpack ARCHIVE: unpacks it here and prints its single top folder.
unpack() {
  cmake -E tar xf "$1"
  local top=$(basename "$1" | sed 's/\.\(tar\.gz\|zip\)$//')
  [ -d "$top" ] || fail "$1 has no top folder $top"
  echo "$SCRATCH/$top"
}

# files_under DIR: the files and links below DIR, relative, sorted.
files_under() { (cd "$1" && find . ! -type d | sed 's|^\./||' | sort); }

# consumer_cmake PREFIX [CMAKE_ARGS...]: configures and builds the consumer
# project against PREFIX alone and checks that it found the package there.
consumer_cmake() {
  local prefix=$1; shift
  cmake -S "$here/consumer" -B consumer-build -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release "$@" >configure.log 2>&1 ||
    { cat configure.log; fail "the consumer did not configure"; }
  local found
  found=$(sed -n 's/^Trelvox_DIR:PATH=//p' consumer-build/CMakeCache.txt)
  case "$found" in "$prefix"/*) ;; *) fail "find_package took Trelvox from $found, not $prefix" ;; esac
  cmake --build consumer-build >build.log 2>&1 || { cat build.log; fail "the consumer did not build"; }
}

# pc_flags PREFIX: the compile and link flags trelvox.pc gives from PREFIX.
pc_flags() {
  local pc_prefix
  pc_prefix=$(PKG_CONFIG_LIBDIR="$1/lib/pkgconfig" pkg-config --variable=prefix trelvox)
  [ "$(cd "$pc_prefix" && pwd)" = "$1" ] || fail "trelvox.pc puts its prefix at $pc_prefix, not $1"
  PKG_CONFIG_LIBDIR="$1/lib/pkgconfig" pkg-config --cflags --libs trelvox
}

# links_hold DOCS: every relative link of the Markdown files below DOCS
# (the installed documentation) names a file that is installed there.
links_hold() {
  local file target broken=""
  while IFS= read -r file; do
    for target in $(grep -o '](\([^)]*\))' "$file" | sed 's/^](\([^)#]*\).*$/\1/' |
                    grep -v -e '^$' -e '^[a-z]*:' || true); do
      [ -e "$(dirname "$file")/$target" ] || broken+=" ${file#"$1"/} -> $target;"
    done
  done < <(find "$1" -name '*.md')
  [ -z "$broken" ] || fail "links to files that are not installed:$broken"
}

wine_run() { WINEPATH="$1" "$SOURCE/scripts/wine-run" "${@:2}"; }

case $check in
tarball_contents)
  root=$(unpack "$tarball")
  extra=(); with_command && extra=(bin/trelvox)
  same_files "$tarball" "$(expected expected-tarball.txt "${extra[@]}")" "$(files_under "$root")"
  links_hold "$root/share/doc/trelvox"
  "$SOURCE/tests/tools/check_exports.sh" so "$root/lib/libtrelvox.so.1" "$SOURCE/tests/tools/exports.txt"
  if with_command; then
    # Found through its RPATH, wherever the tree was unpacked.
    "$root/bin/trelvox" --help >/dev/null || fail "bin/trelvox --help failed"
  fi
  ;;
deb_contents)
  extra=(); with_command && extra=(usr/bin/trelvox)
  for deb in "$deb_runtime" "$deb_dev"; do dpkg -c "$deb" >/dev/null || fail "dpkg -c $deb"; done
  listing() { dpkg -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
  same_files "$deb_runtime" "$(expected expected-deb-runtime.txt "${extra[@]}")" "$(listing "$deb_runtime")"
  same_files "$deb_dev" "$(expected expected-deb-dev.txt)" "$(listing "$deb_dev")"
  depends=$(dpkg-deb -f "$deb_runtime" Depends)
  for library in libc6 libgomp1 libstdc++6; do
    [[ $depends == *"$library "* ]] || fail "trelvox does not depend on $library: $depends"
  done
  [ "$(dpkg-deb -f "$deb_dev" Depends)" = "trelvox (= $version)" ] ||
    fail "trelvox-dev depends on: $(dpkg-deb -f "$deb_dev" Depends)"
  dpkg-deb --ctrl-tarfile "$deb_runtime" | tar t | grep -qx './shlibs' || fail "trelvox has no shlibs file"
  grep -q '^License: MIT' <(dpkg-deb --fsys-tarfile "$deb_runtime" | tar xO ./usr/share/doc/trelvox/copyright) ||
    fail "the copyright file names no MIT licence"
  ;;
deb_install)
  # Both packages into a scratch root, and a consumer built against it.
  for deb in "$deb_runtime" "$deb_dev"; do dpkg -x "$deb" root; done
  links_hold "$SCRATCH/root/usr/share/doc/trelvox"
  consumer_cmake "$SCRATCH/root/usr"
  ./consumer-build/consumer
  ;;
zip_contents)
  root=$(unpack "$zip")
  extra=(); with_command && extra=(bin/trelvox.exe)
  same_files "$zip" "$(expected expected-zip.txt "${extra[@]}")" "$(files_under "$root")"
  links_hold "$root/share/doc/trelvox"
  "$SOURCE/tests/tools/check_exports.sh" dll "$root/bin/trelvox.dll" "$SOURCE/tests/tools/exports.txt"
  for binary in "$root"/bin/*; do
    if x86_64-w64-mingw32-objdump -h "$binary" | grep -q '\.debug_'; then fail "$binary is not stripped"; fi
  done
  # The MSVC import library names the DLL and every export of the .def.
  imports=$(llvm-nm "$root/lib/trelvox.lib" | awk '$2 == "T" && $3 !~ /^__imp_/ {print $3}' | sort)
  same_files "exports of trelvox.lib" "$(sort "$SOURCE/tests/tools/exports.txt")" "$imports"
  diff -q "$SOURCE/src/trelvox.def" "$root/lib/trelvox.def" >/dev/null || fail "lib/trelvox.def differs"
  if with_command; then
    wine_run "$root/bin" "$root/bin/trelvox.exe" --help >/dev/null || fail "trelvox.exe --help failed"
  fi
  ;;
linux_find_package)
  root=$(unpack "$tarball")
  consumer_cmake "$root"
  # Programs record the major version's name, so a new major version
  # cannot replace the library under them.
  readelf -d consumer-build/consumer | grep -q 'NEEDED.*\[libtrelvox\.so\.1\]' ||
    fail "the consumer does not need libtrelvox.so.1: $(readelf -d consumer-build/consumer | grep NEEDED)"
  ./consumer-build/consumer
  ;;
linux_pkg_config)
  root=$(unpack "$tarball")
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer/consumer.c" $(pc_flags "$root") -o consumer
  LD_LIBRARY_PATH="$root/lib" ./consumer
  ;;
mingw_find_package)
  root=$(unpack "$zip")
  consumer_cmake "$root" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  wine_run "$root/bin" consumer-build/consumer.exe
  ;;
mingw_pkg_config)
  root=$(unpack "$zip")
  x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer/consumer.c" \
    $(pc_flags "$root") -o consumer.exe
  wine_run "$root/bin" ./consumer.exe
  ;;
msvc_link)
  # Visual Studio's ABI: clang compiles for the MSVC target, lld-link links
  # against trelvox.lib and an import library of the few msvcrt functions
  # the consumer declares itself.
  root=$(unpack "$zip")
  # The packaged header alone, for the MSVC target, with every warning.
  for standard in c89 c99 c11; do
    clang -target x86_64-pc-windows-msvc -std=$standard -Weverything -Werror -fsyntax-only \
      -I"$root/include" "$SOURCE/tests/header/header_check.c" || fail "the header as $standard"
  done
  for standard in c++11 c++17; do
    clang++ -target x86_64-pc-windows-msvc -x c++ -std=$standard -Weverything -Wno-c++98-compat \
      -Wno-c++98-compat-pedantic -Werror -fsyntax-only -I"$root/include" \
      "$SOURCE/tests/header/header_check.c" || fail "the header as $standard"
  done
  clang -target x86_64-pc-windows-msvc -std=c99 -Wall -Wextra -Wpedantic -Werror -DCONSUMER_NO_CRT \
    -I"$root/include" -c "$here/consumer/consumer.c" -o consumer.obj
  llvm-dlltool -m i386:x86-64 -d "$here/msvcrt.def" -l msvcrt.lib
  lld-link /nologo /subsystem:console /entry:consumer_entry /nodefaultlib /out:consumer.exe \
    consumer.obj "$root/lib/trelvox.lib" msvcrt.lib
  wine_run "$root/bin" ./consumer.exe
  ;;
pascal_unit)
  # The Free Pascal unit of docs/windows.md, as it stands there, against
  # the Linux library.
  root=$(unpack "$tarball")
  awk '/^```pascal$/ {on=1; next} /^```$/ {on=0} on' "$SOURCE/docs/windows.md" >trelvox.pas
  grep -q '^unit trelvox;' trelvox.pas || fail "docs/windows.md has no Pascal unit"
  cp "$here/consumer/consumer_pascal.pas" .
  fpc -vew -Sew -Fl"$root/lib" consumer_pascal.pas >fpc.log 2>&1 || { cat fpc.log; fail "fpc"; }
  LD_LIBRARY_PATH="$root/lib" ./consumer_pascal
  ;;
csharp_class)
  # The P/Invoke class of docs/windows.md, as it stands there, with Mono
  # against the Linux library.
  root=$(unpack "$tarball")
  awk '/^```csharp$/ {n++; on=(n == 1); next} /^```$/ {on=0} on' "$SOURCE/docs/windows.md" >Trelvox.cs
  grep -q 'public static class Trelvox' Trelvox.cs || fail "docs/windows.md has no P/Invoke class"
  mcs -warnaserror -out:consumer_csharp.exe Trelvox.cs "$here/consumer/ConsumerCSharp.cs" >mcs.log 2>&1 ||
    { cat mcs.log; fail "mcs"; }
  LD_LIBRARY_PATH="$root/lib" mono consumer_csharp.exe
  ;;
*)
  fail "unknown check $check"
  ;;
esac
