#!/usr/bin/env bash
# Installs the Debian packages Quorrel needs to build and test, when run as root and
# something is missing. Used by scripts/run and scripts/test; with --clang also clang and
# its sanitizer and fuzzer runtimes (scripts/test --sanitize, scripts/fuzz); with --bench
# also the terminal programs bench/flood_vs_picocom.sh measures Quorrel against (tio,
# minicom, GNU screen; picocom is always installed).
set -euo pipefail
# What the build needs. debian/control's Build-Depends names the same (but for g++,
# which every Debian build has; the tests' libraries there only for builds with tests).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libasound2-dev lld
                libgtest-dev libbenchmark-dev)
# What the tests, the Debian package and the benchmarks use besides (tzdata: the time
# zones that the tests of local time and UTC set).
PACKAGES=(tmux sox libasound2-plugins picocom groff-base strace dpkg-dev debhelper
          lintian ser2net python3 tzdata)
PACKAGES+=("${BUILD_PACKAGES[@]}")
for opt in "$@"; do
  case $opt in
  --clang) PACKAGES+=(clang) ;;
  --bench) PACKAGES+=(tio minicom screen) ;;
  esac
done
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt run (an unattended upgrade) may hold the lock for a while: wait for it.
    apt-get -o DPkg::Lock::Timeout=300 update -qq
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    exit 1
  fi
fi
