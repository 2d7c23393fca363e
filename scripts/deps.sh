#!/usr/bin/env bash
# Installs the Debian packages that a script needs, when missing. As root it
# runs apt-get itself; otherwise it prints the command to run.
#
#   scripts/deps.sh --build   what building tnsetup, tnpack and the sample set needs (libnbd
#                             for the disk images QEMU serves), and packaging them
#                             (dpkg-dev's dpkg-shlibdeps)
#   scripts/deps.sh --test    that, and what the tests need (GoogleTest, tmux, strace,
#                             libtiff, mandoc, python3, the Debian package
#                             tools with lintian, hardening-check of devscripts
#                             and python3-debian for the copyright file, and
#                             dosfstools, mtools, fdisk, qemu-utils and libdsk-utils to make,
#                             read and check disk images)
#   scripts/deps.sh --bench   the tests' packages and the benchmarks' (xfsprogs for
#                             a file system that clones, bench/image_bench.sh;
#                             tiffcp of libtiff-tools and uncompress of
#                             ncompress, bench/tnpack_bench.sh)
#   scripts/deps.sh --clang   the tests' packages and clang, for the tests built with clang
#   scripts/deps.sh --fuzz    the build's, libtiff (the differential target) and clang
#                             with libFuzzer's runtime
#   scripts/deps.sh --debian  the tests' packages and debhelper, for the Debian source
#                             package (scripts/debian-package.sh)
#   scripts/deps.sh --format  clang-format 14, for scripts/format-check.sh
#   scripts/deps.sh --tidy    clang-tidy 14 and what configuring the tests, the
#                             benchmarks and the fuzz targets needs, for
#                             scripts/tidy.sh
# Several groups may be given at once; none means --test. --no-recommends
# installs them without the packages they only recommend: far fewer (for
# --test on a minimal Debian 12 about 280 packages and 500 MiB instead of
# 460 and 730 MiB), though CI installs the recommended ones too.
#
# With TNSETUP_DEPS_INSTALLED=1 in the environment it does nothing: CI
# installs everything once and sets it for the scripts it runs.
set -euo pipefail
[[ ${TNSETUP_DEPS_INSTALLED:-} == 1 ]] && exit 0

build=(cmake ninja-build g++ pkg-config libncurses-dev dpkg-dev libnbd-dev)
test=("${build[@]}" libgtest-dev libgmock-dev tmux libtiff-dev mandoc dpkg-dev lintian devscripts python3
      python3-debian dosfstools mtools fdisk qemu-utils libdsk-utils strace)
packages=()
recommends=()
for option in "$@"; do [[ $option == --no-recommends ]] && recommends=(--no-install-recommends); done
groups=()
for option in "$@"; do [[ $option == --no-recommends ]] || groups+=("$option"); done
[[ ${#groups[@]} -eq 0 ]] && groups=(--test)
for group in "${groups[@]}"; do
  case $group in
    --build) packages+=("${build[@]}") ;;
    --test) packages+=("${test[@]}") ;;
    --bench) packages+=("${test[@]}" libbenchmark-dev hyperfine valgrind xfsprogs libtiff-tools ncompress) ;;
    --clang) packages+=("${test[@]}" clang) ;;
    --debian) packages+=("${test[@]}" debhelper bsdextrautils) ;;
    --format) packages+=(clang-format-14) ;;
    --tidy) packages+=("${test[@]}" libbenchmark-dev clang clang-tidy-14) ;;
    --fuzz)
      clang_version=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1 || true)
      packages+=("${build[@]}" libtiff-dev clang "libclang-rt-${clang_version:-14}-dev")
      ;;
    *)
      echo "usage: scripts/deps.sh [--no-recommends] [--build|--test|--bench|--clang|--debian|--fuzz|--format|--tidy]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${recommends[@]}" "${missing[@]}" >/dev/null
else
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${recommends[*]:+${recommends[*]} }${missing[*]}" >&2
  exit 1
fi
