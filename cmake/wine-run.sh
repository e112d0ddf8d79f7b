#!/usr/bin/env bash
# Runs a Windows program under Wine: cmake/wine-run.sh program.exe [args...]
#
# The emulator of the Windows builds (CMAKE_CROSSCOMPILING_EMULATOR), so ctest
# runs the test executables through it. WINEPREFIX defaults to a folder in
# /tmp; the tests set one inside their build tree. The first start creates the
# prefix (under a lock, so tests started together wait for one another) without
# the Mono and Gecko installers; Wine's own diagnostics are off unless
# WINEDEBUG is set.
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-/tmp/mextoolbox-wine-$(id -u)}"
export HOME="${HOME:-$WINEPREFIX}"  # Wine links the prefix's user folders to it
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
    fi
  ) 9>"$WINEPREFIX.lock"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-run.sh: could not create the Wine prefix $WINEPREFIX" >&2
    exit 1
  fi
fi
exec wine "$@"
