# Sourced by the scripts: require_packages PKG... installs the Debian packages
# that are missing (as root, after one apt-get update), or stops with the
# exact line that installs them.
require_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  if [ -z "${TRELVOX_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    export TRELVOX_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
}

# The packages the native build (the library and the trelvox command), its
# tests and the demo need.
NATIVE_PACKAGES=(cmake make g++ libgtest-dev googletest zlib1g-dev
                 libcli11-dev libfmt-dev nlohmann-json3-dev)

# What building and checking the release packages needs beyond that.
PACKAGE_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev file pkgconf clang lld
                  llvm wine wine64 fp-compiler fp-units-rtl mono-mcs mono-runtime)
