#!/bin/bash
# Starts the Windows test programs of a build under Wine many times, several at
# once, and counts how each start ended: a Wine process that dies at the end of
# a program (status 139) is what this looks for. Each start runs one test the
# way CTest does, through the build's own runner (wine-run.sh, which never
# runs a program twice), cycling through every Wine test of the build except
# the GUI tests. Run by hand; it needs a configured and built windows preset.
#
# Usage: scripts/wine-exit-soak.sh [--starts N] [--jobs P] [--build DIR] [--reproducer]
#   --starts N     starts in all (default 2000)
#   --jobs P       starts at a time (default 14)
#   --build DIR    the Windows build (default build/windows)
#   --reproducer   instead, build scripts/wine-thread-at-exit.c (no code of
#                  this project) and start that N times
# Exit status 1 when a Wine process died (a status of 128 or more) or the
# runner ran a program twice, else 0.
set -u
here=$(cd "$(dirname "$0")" && pwd)
starts=2000 jobs=14 build=$here/../build/windows reproducer=0
while [ $# -gt 0 ]; do
  case $1 in
    --starts) starts=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --reproducer) reproducer=1; shift ;;
    *) sed -n '2,/^set -u/p' "$0" | sed 's/^# \{0,1\}//;$d' >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd) || exit 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# One command line per line of $work/commands, as the shell reads it.
if [ "$reproducer" = 1 ]; then
  i686-w64-mingw32-gcc -O2 "$here/wine-thread-at-exit.c" -o "$work/thread-at-exit.exe" || exit 1
  printf '"%s" "%s"\n' "$build/wine-run.sh" "$work/thread-at-exit.exe" >"$work/commands"
else
  ctest --test-dir "$build" -N -V 2>/dev/null |
    sed -n 's/^[0-9]*: Test command: //p' | grep 'wine-run\.sh' >"$work/commands"
fi
count=$(wc -l <"$work/commands")
[ "$count" -gt 0 ] || { echo "wine-exit-soak: no Wine tests in $build" >&2; exit 1; }
echo "wine-exit-soak: $starts starts, $jobs at a time, cycling through $count commands"

export work count
seq 0 $((starts - 1)) | xargs -P "$jobs" -I{} bash -c '
  command=$(sed -n "$(( {} % count + 1 ))p" "$work/commands")
  log=$work/start-{}.log
  eval "$command" >"$log" 2>&1
  status=$?
  # A runner that runs a program twice says so.
  grep -q "running the program again" "$log" && echo "$command" >>"$work/retries"
  printf "%s\t%s\n" "$status" "$command" >>"$work/ends"
  [ "$status" -eq 0 ] && rm -f "$log"
  exit 0'
[ -s "$work/ends" ] || { echo "wine-exit-soak: nothing ran" >&2; exit 1; }

echo "exit status  starts"
cut -f1 "$work/ends" | sort -n | uniq -c | awk '{printf "%11s  %6d\n", $2, $1}'
retried=0
[ -e "$work/retries" ] && retried=$(wc -l <"$work/retries")
echo "runner retries: $retried"
# Statuses below 128 are the programs' own (the host stand-in's refusals end
# with 1 to 3 on purpose); 128 and above mean the Wine process died of a signal.
others=$(awk -F'\t' '$1 != 0 && $1 < 128' "$work/ends" | wc -l)
if [ "$others" -ne 0 ]; then
  echo "starts that ended with a status of the program's own:"
  awk -F'\t' '$1 != 0 && $1 < 128 {print "  " $1 "  " $2}' "$work/ends" | sort | uniq -c | sort -rn | head -20
fi
died=$(awk -F'\t' '$1 >= 128' "$work/ends" | wc -l)
if [ "$died" -ne 0 ] || [ "$retried" -ne 0 ]; then
  echo "starts whose Wine process died (or was run again by the runner):"
  { awk -F'\t' '$1 >= 128 {print "  " $1 "  " $2}' "$work/ends"
    [ -e "$work/retries" ] && sed 's/^/  again  /' "$work/retries"; } | sort | uniq -c | sort -rn | head -20
  exit 1
fi
echo "$(wc -l <"$work/ends") starts, none died"
