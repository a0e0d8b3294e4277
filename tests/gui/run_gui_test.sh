#!/usr/bin/env bash
# Runs one GUI test program of the Windows build under Wine on a virtual X
# display of its own, and serves the program's screenshot requests.
#
#   run_gui_test.sh <program.exe> [program arguments...]
#
# Environment (set by CTest):
#   IW_GUI_WORK   folder for the Wine prefix and the logs of these runs
#   IW_GUI_SHOTS  folder for the PNG screenshots (created)
#   IW_GUI_DLL    optional: a library the program loads (Unix path; handed on
#                 to the program as a Windows path)
#
# Exit code 77 (reported by CTest as skipped) only when Xvfb is not installed.
set -u

program=$1
shift

if ! command -v Xvfb > /dev/null 2>&1; then
  echo "Xvfb is not installed: the GUI test is skipped."
  exit 77
fi
for tool in wine wineserver winepath import; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "$tool is missing: install the packages of scripts/packages.txt." >&2
    exit 1
  fi
done

work=${IW_GUI_WORK:?IW_GUI_WORK is not set}
shots=${IW_GUI_SHOTS:?IW_GUI_SHOTS is not set}
mkdir -p "$work" "$shots"
name=$(basename "$program")
log="$work/${name%.exe}.log"
: > "$log"

export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer windows

xvfb_pid=
watch_pid=
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2> /dev/null
  wineserver -k > /dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  wait 2> /dev/null
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
display_file="$work/${name%.exe}.display"
: > "$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file" >> "$log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  if ! kill -0 "$xvfb_pid" 2> /dev/null; then break; fi
  sleep 0.1
done
display_number=$(tr -dc '0-9' < "$display_file")
if [ -z "$display_number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi
export DISPLAY=":$display_number"

# The prefix, made once without a display (no windows while it is set up).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= wineboot -i >> "$log" 2>&1
  DISPLAY= wineserver -w
fi
wineserver -p > /dev/null 2>&1

# Unmanaged, undecorated windows: with no window manager, Wine's managed
# windows stall for about 2 s on every close.
reg_file="$work/${name%.exe}.reg"
cat > "$reg_file" << EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$name\\X11 Driver]
"Managed"="N"
"Decorated"="N"
EOF
wine regedit /S "$(winepath -w "$reg_file")" >> "$log" 2>&1

# Screenshot requests: the program writes <shot>.req holding "x y width
# height" of a window; we crop that area of the screen into <shot>.png and
# answer with <shot>.done.
serve_screenshots() {
  while :; do
    for request in "$shots"/*.req; do
      [ -e "$request" ] || continue
      base=${request%.req}
      read -r x y w h < "$request"
      rm -f "$request"
      import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage \
        "$base.png" >> "$log" 2>&1
      touch "$base.done"
    done
    sleep 0.05
  done
}
rm -f "$shots"/*.req "$shots"/*.done
serve_screenshots &
watch_pid=$!

IW_GUI_SHOTS=$(winepath -w "$shots")
export IW_GUI_SHOTS
if [ -n "${IW_GUI_DLL:-}" ]; then
  IW_GUI_DLL=$(winepath -w "$IW_GUI_DLL")
  export IW_GUI_DLL
fi

timeout 600 wine "$program" "$@"
status=$?
rm -f "$shots"/*.done "$shots"/*.req
if [ "$status" -ne 0 ]; then
  echo "GUI test program ended with $status; log: $log" >&2
fi
exit "$status"
