#!/usr/bin/env bash
# Checks that every C++ file git tracks is as clang-format 14 and
# .clang-format write it. Lists the files that it would change and exits 1
# when there are any; 0 when all are formatted. Fix them with
#   clang-format-14 -i FILE...
# CLANG_FORMAT names another clang-format (other versions format a little
# differently).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --format
format=${CLANG_FORMAT:-clang-format-14}

changed=()
while IFS= read -r -d '' file; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    changed+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h' ':!:fuzz/corpus/**')

if [[ ${#changed[@]} -gt 0 ]]; then
  echo "clang-format would change these files:" >&2
  printf '  %s\n' "${changed[@]}" >&2
  exit 1
fi
