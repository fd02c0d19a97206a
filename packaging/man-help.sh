#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# glovescope's --help and --version as help2man reads them: the usage on one line after
# "Usage:", for the synopsis, and an "Options:" heading over the option list.  The program is
# $GLOVESCOPE.  Usage: GLOVESCOPE=path/to/glovescope man-help.sh --help|--version
set -euo pipefail
[ "${1:-}" = --help ] || exec "$GLOVESCOPE" "$@"
"$GLOVESCOPE" --help | awk '
  NR == 1 { sub(/^usage:/, "Usage:"); usage = $0; next }
  usage != "" && /^ / { sub(/^ +/, " "); usage = usage $0; next }
  usage != "" { print usage; usage = "" }
  !options && /^  -/ { print "Options:"; options = 1 }
  { print }'
