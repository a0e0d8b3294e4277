#!/bin/bash
# Prepares a Wine prefix for the project's Windows programs: made once with
# wineboot, then served by a persistent wineserver with Wine's own services
# running, so that each program starts in about 50 ms instead of 0.6 s.
#
# Usage: wine-prefix.sh PREFIX [LINGER_SECONDS]
#   LINGER_SECONDS: how long the server stays after its last program
#   (default IW_WINESERVER_LINGER, else 900).
# Safe to run from several processes at once; quick when all is in place.
#
# Wine's services outlive the program that started them and keep every file
# descriptor they inherited. So they are always started here, with no output
# of the caller's (CTest waits for its pipes to close) and without the lock.
set -u
prefix=${1:?usage: wine-prefix.sh PREFIX [LINGER_SECONDS]}
linger=${2:-${IW_WINESERVER_LINGER:-900}}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -e "$prefix/.iw-ready" ]; then
  if ! wineboot -i </dev/null >"$prefix.log" 2>&1 9>&-; then
    echo "wine-prefix.sh: wineboot failed for $prefix, see $prefix.log" >&2
    exit 1
  fi
  # The server that wineboot started ends a few seconds after it; then the
  # persistent one below can take its place.
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 9>&-
  touch "$prefix/.iw-ready"
fi
# Status 0: a new server; 2: one runs already.
if wineserver "-p$linger" </dev/null >/dev/null 2>&1 9>&-; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
fi
exit 0
