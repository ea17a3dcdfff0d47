#!/usr/bin/env bash
# wine-run.sh PREFIX [PROGRAM [ARGS...]]: runs a Windows program under Wine in the prefix
# PREFIX (the build folder's own), making the prefix first when it is not there yet; with
# no program, only makes the prefix. CTest uses it as the emulator of the cross build.
# Wine's own messages are off; no display is needed. The program's standard error comes
# out when it ends, after its standard output.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32 DISPLAY=
# Wine names this system's files in the locale's character set: UTF-8, so that every
# Windows file name has one (in the C locale names beyond ASCII would be lost).
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
ready="$prefix/.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      rm -rf "$prefix"
      wineboot -i >/dev/null 2>&1
      wineserver -w  # wineboot returns before the prefix is ready
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
# Wine's own fonts (package fonts-wine) in the prefix's Fonts folder: without them the
# caption buttons show letters of a stand-in face and MS Sans Serif, Fixedsys and the
# other faces of the windows fall back to unrelated ones.
fonts_ready="$prefix/.fonts"
if [ ! -f "$fonts_ready" ]; then
  (
    flock 9
    if [ ! -f "$fonts_ready" ]; then
      wine_fonts=/usr/share/wine/fonts
      if ! compgen -G "$wine_fonts/*.[tTfF][tTo][fFnN]" >/dev/null; then
        echo "wine-run.sh: no fonts in $wine_fonts (package fonts-wine)" >&2
        exit 1
      fi
      fonts="$prefix/drive_c/windows/Fonts"
      mkdir -p "$fonts"
      cp -f "$wine_fonts"/* "$fonts/"  # each process that starts after this finds them
      touch "$fonts_ready"
    fi
  ) 9>"$prefix.lock"
fi
[ $# -gt 0 ] || exit 0
# The prefix's wineserver is started here rather than by wine (which would hand it the
# program's standard error), with its messages in a log beside the prefix. It stays
# PLIXO_WINESERVER_PERSIST seconds (30 by default; empty: for good) after the prefix's last
# program, so that the programs of a test run find it running rather than one that is
# closing (a program that connects to a closing server ends with "wine client error:0:
# recvmsg: Connection reset by peer"). When the prefix's server runs already, this ends at
# once.
wineserver -p"${PLIXO_WINESERVER_PERSIST-30}" </dev/null >/dev/null 2>>"$prefix.wineserver.log" || true
# The program's standard error goes through a file, copied out when the program ends: the
# prefix's services (services.exe, winedevice.exe, rpcss.exe, ...) inherit the standard
# error of the program that brought them up and live as long as the server, so that a
# caller reading our output to its end (CTest) would wait for them, not for the program.
errors=$(mktemp)
status=0
wine "$@" 2>"$errors" || status=$?
cat "$errors" >&2
rm -f "$errors"
exit "$status"
