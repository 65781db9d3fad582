#!/usr/bin/env bash
# The real program on a real X server (run under xvfb-run): start it with a parameter
# file, wait until its preview is complete, take a screenshot of the screen, check that
# the screenshot shows a picture, then close the window and expect a clean exit.
#   desktop_smoke.sh KEL FILE.kep WORKDIR
set -u
kel=$1 file=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home"
# A real X server: the test command sets the offscreen platform for the other tests.
export XDG_DATA_HOME="$work/home" KEL_SMOKE_DIR="$work" QT_QPA_PLATFORM=xcb
"$kel" "$file" > "$work/kel.log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -f "$work/ready" ] && break
  kill -0 $pid 2>/dev/null || { echo "kel ended before its preview was complete"; cat "$work/kel.log"; exit 1; }
  sleep 0.1
done
[ -f "$work/ready" ] || { echo "no complete preview within 60 s"; kill $pid; exit 1; }
sleep 0.5
import -window root "$work/screen.png" || { echo "screenshot failed"; kill $pid; exit 1; }
touch "$work/quit"
wait $pid
rc=$?
[ $rc -eq 0 ] || { echo "kel exited with $rc"; cat "$work/kel.log"; exit 1; }
# Not blank: the screen holds many colours (an empty or black screen has one or two).
colours=$(convert "$work/screen.png" -format %k info:)
echo "screenshot $work/screen.png: $colours colours"
[ "$colours" -gt 500 ] || { echo "the screenshot looks blank"; exit 1; }
