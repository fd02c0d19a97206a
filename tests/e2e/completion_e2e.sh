#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, in bash with bash-completion loaded as a login shell has it: it is
# registered for glovescope (complete -p), and a table of command lines gets the words a user
# expects: the options, the --video values and the port forms from the program's own usage line
# (read here as the user reads them, so that a new backend needs no change here),
# the ports present, file names.
# Usage: completion_e2e.sh path/to/glovescope path/to/completion-script
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
script=$2

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "FAIL: no bash-completion"; exit 1; }
# shellcheck disable=SC1090
source "$script"
[ "$(complete -p glovescope 2> /dev/null)" = "complete -F _glovescope glovescope" ] ||
  fail "not registered for glovescope: '$(complete -p glovescope 2>&1)'"

# The completions for the command line "$1" with the cursor at its end, sorted, one a line.
# The words are split as bash splits them for completion: at blanks and at = and :.
complete_line() {
  local line=$1 spaced
  spaced=$(sed 's/\([=:]\)/ \1 /g' <<< "$line")
  read -ra COMP_WORDS <<< "$spaced"
  [[ $line == *' ' || $line == *'=' || $line == *':' ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$bin
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$bin ${line#glovescope }"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _glovescope glovescope "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | grep . | LC_ALL=C sort
}
words() { printf '%s\n' "$@" | grep . | LC_ALL=C sort; }

# What the program says it takes, read here independently of the script.
help=$("$bin" --help)
mapfile -t options < <(grep -oE '^  --[a-z-]+' <<< "$help" | tr -d ' ')
usage=$(sed '/^$/q' <<< "$help" | tr '\n' ' ')
values_of() { grep -oE "\\[$1 [^]]*\\]" <<< "$usage" | sed "s/^\\[$1 //; s/\\]\$//" | tr '|' ' '; }
videos=$(values_of --video)
# The port forms: a word as it stands, or one with /dev/parportN, once for each port, or one
# with DEVICE, once for each serial device.
plain_ports=() port_templates=() serial_templates=()
for f in $(values_of --port); do
  if [[ $f == */dev/parportN* ]]; then
    port_templates+=("$f")
  elif [[ $f == *DEVICE* ]]; then
    serial_templates+=("$f")
  else
    plain_ports+=("$f")
  fi
done
serial_forms_for() {  # device...
  local p t
  for p in "$@"; do for t in "${serial_templates[@]}"; do echo "${t/DEVICE/$p}"; done; done
}
forms_for() {  # port...
  local p t
  for p in "$@"; do for t in "${port_templates[@]}"; do echo "${t/\/dev\/parportN/$p}"; done; done
}
[ ${#options[@]} -gt 3 ] && [ -n "$videos" ] && [ ${#plain_ports[@]} -gt 0 ] &&
  [ ${#port_templates[@]} -gt 0 ] || fail "cannot read the options, videos and ports from --help"
mapfile -t present < <(compgen -G '/dev/parport[0-9]*')
mapfile -t serial < <(compgen -G '/dev/serial/by-id/*' || compgen -G '/dev/ttyUSB[0-9]*' ||
  compgen -G '/dev/ttyACM[0-9]*')

mkdir -p "$dir/files/sub"
touch "$dir/files/run.txt" "$dir/files/shot.png" "$dir/files/wave.vcd"
cd "$dir/files" || exit 1

check() {  # command-line expected-words...
  local line=$1
  shift
  local got want
  got=$(complete_line "$line")
  want=$(words "$@")
  [ "$got" = "$want" ] || fail "'$line' completes to [$(echo $got)], not [$(echo $want)]"
}
# shellcheck disable=SC2086
{
  check "glovescope " "${options[@]}"
  check "glovescope --" "${options[@]}"
  check "glovescope --stats --vi" --video
  check "glovescope --video " $videos
  check "glovescope --video h" $(words $videos | grep '^h')
  check "glovescope --video=w" $(words $videos | grep '^w')
  check "glovescope --port " "${plain_ports[@]}" $(forms_for "${present[@]}") \
    $(serial_forms_for "${serial[@]}")
  check "glovescope --scenario " run.txt shot.png wave.vcd sub
  check "glovescope --trace w" wave.vcd
  check "glovescope --screenshot " shot.png sub
  check "glovescope --record=r" run.txt
  check "glovescope --unit-ns "
  check "glovescope --uinput " joystick pointer
  check "glovescope --uinput=p" pointer
  check "glovescope --stats="
}

# Two ports present: each in both forms.  The ports are what the script's lookup finds; the
# lookup itself is checked against the glob above.
[ "$(_glovescope_ports)" = "$(words "${present[@]}")" ] || fail "the ports found are not the ones present"
[ "$(_glovescope_serial)" = "$(words "${serial[@]}")" ] || fail "the serial devices found are not the ones present"
_glovescope_ports() { printf '%s\n' /dev/parport0 /dev/parport1; }
_glovescope_serial() { printf '%s\n' /dev/ttyUSB0; }
# shellcheck disable=SC2046
check "glovescope --port " "${plain_ports[@]}" $(forms_for /dev/parport0 /dev/parport1) \
  $(serial_forms_for /dev/ttyUSB0)
check "glovescope --port bridge:/dev/tty" /dev/ttyUSB0
check "glovescope --port /dev/parport1" /dev/parport1
check "glovescope --port /dev/" /dev/parport0 /dev/parport1
# After the colon bash replaces only what follows it, so that is what the words hold.
check "glovescope --port ppdev:/dev/parport0" /dev/parport0
check "glovescope --port=ppdev:" /dev/parport0 /dev/parport1

finish completion "registered; options, videos, ports and files complete"
