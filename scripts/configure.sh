#!/usr/bin/env bash
# Configures a CMake build folder: a new one with Ninja, one that exists
# with the generator it already has (CMake refuses to switch, so a
# build/ made by hand with Makefiles stays usable). The scripts configure
# through it.
#   scripts/configure.sh SOURCE BUILD [CMAKE-OPTION...]
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: scripts/configure.sh SOURCE BUILD [CMAKE-OPTION...]" >&2; exit 2; }
source=$1 build=$2
shift 2
generator=(-G Ninja)
[[ -f $build/CMakeCache.txt ]] && generator=()
exec cmake -S "$source" -B "$build" "${generator[@]}" "$@"
