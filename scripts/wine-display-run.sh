#!/usr/bin/env bash
# wine-display-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program that draws windows
# under Wine in the prefix PREFIX (made first when it is not there yet), on a virtual
# display of its own (xvfb-run), so that it needs no display of the machine. Wine's own
# messages are off.
set -euo pipefail
prefix=$(realpath -m "$1")  # Wine takes absolute prefixes only
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
"$(dirname "$0")/wine-run.sh" "$prefix"  # makes the prefix when it is not there yet
# Wine draws the windows' frames and captions itself: a virtual display has no window
# manager to do it (and to wait for).
# The prefix's desktop process must be gone before a program with windows starts, or its
# windows would land on the desktop of a program without a display: so the prefix is best
# used by programs with windows only, one at a time.
if [ ! -f "$prefix/.unmanaged" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.unmanaged" ]; then
      DISPLAY= wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
      DISPLAY= wineserver -w
      touch "$prefix/.unmanaged"
    fi
  ) 9>"$prefix.lock"
fi
# So the program waits until the prefix's last server (and with it its desktop process)
# has ended, and starts on the virtual display with a server of its own, which ends with the
# program and writes its messages beside the prefix (see wine-run.sh).
wineserver -w
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
  'wineserver -p0 </dev/null >/dev/null 2>>"$0.wineserver.log" || true; exec wine "$@"' "$prefix" "$@"
