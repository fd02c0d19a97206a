#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page made at build time: man renders it without a warning, every option of --help
# and every scenario event of the README is in it, and it has the sections a Linux tool's page has.
# Usage: manpage_e2e.sh path/to/glovescope path/to/glovescope.1.gz SOURCE_DIR VERSION
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
page=$2 src=$3 version=$4

# As a UTF-8 terminal shows it, whatever the locale the suite runs in: a word broken at the end
# of a line has a hyphen of its own there (U+2010), which the synopsis below joins again.
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" > "$dir/page" 2> "$dir/warnings" || fail "man -l exits $?"
[ -s "$dir/warnings" ] && fail "man --warnings says: $(cat "$dir/warnings")"
text() { sed 's/.\x08//g' "$dir/page"; }  # without overstriking, if any
text > "$dir/text"

# The whatis line: what apropos and lintian read from NAME.
whatis=$(lexgrog "$page" 2> /dev/null)
[[ "$whatis" == *': "glovescope - '?* ]] || fail "NAME gives no whatis line: $whatis"

for s in NAME SYNOPSIS DESCRIPTION OPTIONS SCENARIOS 'EXIT STATUS' OSC ENVIRONMENT FILES \
  EXAMPLES 'SEE ALSO'; do
  grep -qx "$s" "$dir/text" || fail "no $s section"
done
section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on' "$dir/text"; }

# Every option --help lists is a tag of OPTIONS, and in the synopsis with its value.
section OPTIONS > "$dir/options"
# A line broken inside a word ends in a hyphen: man's own (‐, dropped) or the word's (-, kept).
section SYNOPSIS | sed -e ':a' -e '/‐$/{N;s/‐\n *//;ba;}' -e '/-$/{N;s/\n *//;ba;}' |
  tr -s ' \n' ' ' > "$dir/synopsis"
"$bin" --help > "$dir/help"
n=0
while read -r opt meta; do
  n=$((n + 1))
  grep -qE "^       $opt( $meta)?\b" "$dir/options" || fail "--help's $opt is not a tag of OPTIONS"
  grep -qF "[$opt" "$dir/synopsis" || fail "--help's $opt is not in the synopsis"
done < <(grep -oE '^  --[a-z-]+( [A-Z]+)?' "$dir/help")
[ "$n" -gt 0 ] || fail "no options found in --help"
# The values the usage line lists (the port forms, the video backends) are all in the synopsis.
while read -r item; do
  grep -qF -- "$item" "$dir/synopsis" || fail "the synopsis lacks $item"
done < <(sed '/^$/q' "$dir/help" | grep -oE '\[--[^]]*\]')

# Every scenario event the README's table lists is in SCENARIOS.
section SCENARIOS > "$dir/scenarios"
events=$(sed -n '/^## Scenarios/,/^## /p' "$src/README.md" | grep -oE '^\| `[a-z]+' | cut -c4-)
[ -n "$events" ] || fail "no scenario events found in README.md"
for e in $events; do
  grep -qE "^       $e\b" "$dir/scenarios" || fail "scenario event '$e' is not in SCENARIOS"
done
for status in 0 2 255 '128 + N'; do
  section 'EXIT STATUS' | grep -qE "^       ${status//+/\\+}( |$)" || fail "EXIT STATUS lacks $status"
done
# The tools the page sends a reader to, and an OSC example among the examples.
for tool in 'oscdump(1)' 'sigrok-cli(1)'; do
  section 'SEE ALSO' | grep -qF "$tool" || fail "SEE ALSO lacks $tool"
done
section EXAMPLES | grep -q -- '--send osc\.' || fail "EXAMPLES has no OSC stream"
# Each option's line says what it does, not what the text is.
grep -q 'this text' "$dir/options" && fail "an option's line reads 'this text'"
tail -n 1 "$dir/text" | grep -qE "^glovescope $version " || fail "the footer is not glovescope $version: $(tail -n 1 "$dir/text")"
section COPYRIGHT | grep -q 'MIT License' || fail "the licence is not in COPYRIGHT"

finish manpage "renders cleanly; all $n options of --help are in it"
