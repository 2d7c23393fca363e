#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get itself; otherwise it prints the command to run.
set -euo pipefail

#   scripts/deps.sh           what the build and the tests need
#   scripts/deps.sh --bench   and the benchmarks
#   scripts/deps.sh --fuzz    and clang with libFuzzer's runtime
packages=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev tmux libtiff-dev)
case "${1:-}" in
  --bench) packages+=(libbenchmark-dev hyperfine valgrind) ;;
  --fuzz)
    clang_version=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1 || true)
    packages+=(clang "libclang-rt-${clang_version:-14}-dev")
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
