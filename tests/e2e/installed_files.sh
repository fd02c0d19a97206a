#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The files an installation of glovescope holds, relative to its prefix, one a line, sorted:
# what `cmake --install` and the Debian package are checked against.
# Usage: installed_files.sh SOURCE_DIR [system]   (system: GLOVESCOPE_SYSTEM_FILES=ON)
# With GLOVESCOPE_MODULE_DIR set (the installation's library directory for the program, relative
# to the prefix), the web server's module is there; unset or empty: a build without it.
set -euo pipefail
src=$1
doc=share/doc/glovescope
{
  echo bin/glovescope
  [ -z "${GLOVESCOPE_MODULE_DIR:-}" ] || echo "$GLOVESCOPE_MODULE_DIR/glovescope-serve.so"
  echo share/man/man1/glovescope.1.gz
  echo share/bash-completion/completions/glovescope
  echo share/applications/glovescope.desktop
  echo share/glovescope/gamecontrollerdb.cfg
  for s in 48 128 256; do echo "share/icons/hicolor/${s}x${s}/apps/glovescope.png"; done
  for f in README.md LICENSE NOTICE copyright changelog.gz; do echo "$doc/$f"; done
  (cd "$src/docs" && find . -type f | sed "s|^\./|$doc/docs/|")
  if [ "${2:-}" = system ]; then
    echo lib/udev/rules.d/60-glovescope.rules
    echo lib/modules-load.d/glovescope.conf
    echo lib/systemd/system/glovescope@.service
  else
    echo "$doc/examples/60-glovescope.rules"
    echo "$doc/examples/glovescope.conf"
    echo "$doc/examples/glovescope@.service"
  fi
  if [ -d "$src/sigrok/glovelink" ]; then
    (cd "$src/sigrok/glovelink" && find . -type f -name '*.py' |
      sed 's|^\./|share/glovescope/decoders/glovelink/|')
  fi
} | LC_ALL=C sort
