#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gives every source file of the tree its licence line, "SPDX-License-Identifier: MIT", as a
# comment at the top (after a #! line): C++ with //, shell, Python, CMake and the packaging's
# files with #.  `--check` changes nothing and lists the files that lack it (status 1 if any).
# The source files are the tracked ones in a git checkout, all files otherwise.
# Usage: tools/spdx.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
line='SPDX-License-Identifier: MIT'

# The comment leader of a source file, or nothing for a file that is no source (documents,
# pictures, scenarios, digests).
leader() {
  case $1 in
    *.cpp | *.h | *.inc) echo '//' ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.bash | *.rules | *.conf | \
      *.desktop | *.h2m.in) echo '#' ;;
    *) head -c 2 "$1" 2> /dev/null | grep -q '^#!' && echo '#' ;;
  esac
  return 0
}

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  list() { git ls-files -z; }
else
  list() { find . -path ./.git -prune -o -path './build*' -prune -o -type f -printf '%P\0'; }
fi
lacking=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  c=$(leader "$f")
  [ -n "$c" ] || continue
  head -n 3 "$f" | grep -qF "$line" && continue
  lacking=$((lacking + 1))
  if [ "$check" = --check ]; then
    echo "$f: no '$c $line' at the top"
    continue
  fi
  if head -c 2 "$f" | grep -q '^#!'; then
    sed -i "1a $c $line" "$f"
  else
    sed -i "1i $c $line" "$f"
  fi
done < <(list)
if [ "$check" = --check ]; then
  [ "$lacking" -eq 0 ] || { echo "spdx: $lacking source file(s) lack the licence line; tools/spdx.sh adds it"; exit 1; }
  echo "spdx: every source file has its licence line"
fi
