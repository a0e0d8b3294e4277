#!/bin/bash
# Prepares a Wine prefix for the project's Windows programs: made once with
# wineboot, then served by a persistent wineserver, so that each program starts
# in about 50 ms instead of 0.6 s.
#
# Usage: wine-prefix.sh PREFIX [LINGER_SECONDS]
#   LINGER_SECONDS: how long the server stays after its last program (900).
# Safe to run from several processes at once; quick when all is in place.
set -u
prefix=${1:?usage: wine-prefix.sh PREFIX [LINGER_SECONDS]}
linger=${2:-900}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

if [ ! -e "$prefix/.iw-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.iw-ready" ]; then
    # Nothing of Wine may keep the caller's output open: CTest waits for it.
    if ! wineboot -i </dev/null >"$prefix.log" 2>&1; then
      echo "wine-prefix.sh: wineboot failed for $prefix, see $prefix.log" >&2
      exit 1
    fi
    # Let the server that wineboot started end, so the persistent one can start.
    wineserver -w </dev/null >/dev/null 2>&1
    touch "$prefix/.iw-ready"
  fi
  exec 9>&-
fi
# Exits at once with status 2 when a server for the prefix runs already.
wineserver "-p$linger" </dev/null >/dev/null 2>&1
exit 0
