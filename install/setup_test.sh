#!/usr/bin/env bash
# The setup program under Wine, in a fresh prefix of its own:
#   setup_test.sh PREFIX SETUP OLD_SETUP FAILING_SETUP RETRY_SETUP PROBE FILES SAMPLE.vbp VERSION
# SETUP is Plixo-VERSION-setup.exe; OLD_SETUP the same files as version 1.0.0.0;
# FAILING_SETUP a library whose registration fails; RETRY_SETUP the same files as version
# 1.3.0.0, straight to its installation page; PROBE plixo_setup_probe.exe; FILES the
# folder of the stripped files that SETUP holds. The retry needs xvfb-run (a display).
set -euo pipefail
prefix=$1 setup=$2 old_setup=$3 failing_setup=$4 retry_setup=$5 probe=$6 files=$7 sample=$8 version=$9
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine-run.sh"
# The steps below wait for the prefix's server to end (wineserver -w) to know that every
# program of a step is gone (the uninstaller runs on from a copy of itself): the server of
# this prefix ends 3 s after its last program, whatever the caller set for its own prefix.
export PLIXO_WINESERVER_PERSIST=3
work=$(mktemp -d)
holder=""
cleanup() {
  [ -z "$holder" ] || { touch "$work/stop"; wait "$holder" 2>/dev/null || true; }
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
current=""
fail() { echo "FAILED ($current): $*"; failures=$((failures + 1)); }
step() { current=$*; echo "--- $*"; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
run() { "$wine_run" "$prefix" "$@"; }
# The message log of a setup run (UTF-16), as text.
log_text() { iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null | tr -d '\r' || true; }
# Runs a setup program silently; prints its exit code; its log in $work/LOGNAME.
setup_run() {
  local program=$1 logname=$2
  shift 2
  local status=0
  run "$program" /S "/LOG=$(winpath "$work")\\$logname" "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}
# The whole registry that a registration or an installation touches, as text; without
# Wine's own settings and caches (Software\Wine: its font cache and its temporary system
# parameters, which Wine itself rewrites when it likes).
registry() {
  local out=$1
  run reg export HKCU "$(winpath "$work")\\hkcu.reg" /y >/dev/null 2>&1
  run reg export 'HKLM\Software' "$(winpath "$work")\\hklm.reg" /y >/dev/null 2>&1
  { iconv -f UTF-16LE -t UTF-8 "$work/hkcu.reg"; iconv -f UTF-16LE -t UTF-8 "$work/hklm.reg"; } | tr -d '\r' |
    awk '/^\[/ { wine = index($0, "[HKEY_CURRENT_USER\\Software\\Wine") == 1 ||
                         index($0, "[HKEY_LOCAL_MACHINE\\Software\\Wine") == 1 }
         !wine' >"$out"
}
query() {  # query KEY NAME: the value's data
  run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plixo'
addin_key='HKCU\Software\Microsoft\Visual Basic\6.0\Addins\Plixo.dWendlock'
# The installed files equal those of a setup program (the stripped ones in $files), and
# nothing half-done lies beside them.
check_files() {
  local what=$1 name
  for name in Wendlock.dll plixo-xref.exe plixo-lsp.exe; do
    cmp -s "$files/$name" "$dir/$name" || fail "$what: $dir/$name is not the installed version's"
  done
  [ -f "$dir/uninstall.exe" ] || fail "$what: no uninstall.exe"
  local left
  for left in "$dir"/*.new "$dir"/*.old; do
    [ ! -e "$left" ] || fail "$what: left over: $left"
  done
}
check_probe() {
  local what=$1 out
  out=$(PLIXO_MESSAGE_LOG="$(winpath "$work")\\messages.txt" run "$probe" create 2>&1 | tr -d '\r') ||
    fail "$what: the add-in was not created by its identifier: $out"
  grep -qxF "library: $windir\\Wendlock.dll" <<<"$out" || fail "$what: not created from $windir: $out"
  grep -qxF "entry: &Zarno's Cross Reference V1.1..." <<<"$out" || fail "$what: no menu entry when connected: $out"
}
uninstall() {
  run "$dir/uninstall.exe" /S "/LOG=$(winpath "$work")\\uninstall.txt" >/dev/null 2>&1 || fail "uninstall.exe failed"
  # It runs from a copy of itself in the temporary folder, which it starts and leaves.
  WINEPREFIX="$prefix" wineserver -w
}

step "a fresh prefix"
rm -rf "$prefix" "$prefix.lock"
"$wine_run" "$prefix"
registry "$work/before.txt"

step "setup /S into a fresh prefix"
status=$(setup_run "$setup" install.txt)
[ "$status" = 0 ] || fail "setup /S ended with $status: $(log_text "$work/install.txt")"
windir=$(query "$uninstall_key" InstallLocation)
[ -n "$windir" ] || { fail "no uninstall entry"; exit 1; }
dir=$(run winepath -u "$windir" 2>/dev/null | tr -d '\r')
case "$windir" in *'\AppData\Local\Programs\Plixo') ;; *) fail "not in the user's programs folder: $windir" ;; esac
check_files "fresh install"
# The uninstall entry: name, version, publisher, size, how to uninstall.
[ "$(query "$uninstall_key" DisplayName)" = "Plixo (Zarno's Cross Reference)" ] || fail "DisplayName"
[ "$(query "$uninstall_key" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
[ "$(query "$uninstall_key" Publisher)" = "The Plixo developers" ] || fail "Publisher"
size=$(query "$uninstall_key" EstimatedSize)
real_kb=$(du -sk --apparent-size "$dir" | cut -f1)
[ -n "$size" ] && [ $((size)) -gt $((real_kb * 9 / 10)) ] && [ $((size)) -lt $((real_kb * 11 / 10 + 4)) ] ||
  fail "EstimatedSize $size KB, the folder holds $real_kb KB"
[ "$(query "$uninstall_key" UninstallString)" = "\"$windir\\uninstall.exe\"" ] || fail "UninstallString"
check_probe "fresh install"
xref=$(run "$dir/plixo-xref.exe" --version 2>&1 | tr -d '\r') || fail "the installed plixo-xref.exe: $xref"
grep -q "plixo-xref" <<<"$xref" || fail "plixo-xref.exe --version: $xref"
listing=$(run "$dir/plixo-xref.exe" "$(winpath "$sample")" 2>&1 | tr -d '\r' | head -1) || true
[ "$listing" = "'Cross Reference Listing for Sample (Project)" ] || fail "the installed plixo-xref.exe on the sample: $listing"
registry "$work/installed.txt"

step "the same registry keys as regsvr32 writes, and the uninstall entry"
run regsvr32 /u /s "$windir\\Wendlock.dll" >/dev/null 2>&1 || fail "regsvr32 /u"
registry "$work/unregistered.txt"
added=$(diff "$work/before.txt" "$work/unregistered.txt" | grep '^>' | grep -v '^> *$' || true)
others=$(grep '^> \[' <<<"$added" | grep -vF '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall' || true)
[ -z "$others" ] || fail "left after regsvr32 /u besides the uninstall entry: $others"
grep -qF '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plixo]' <<<"$added" || fail "no uninstall entry"
run regsvr32 /s "$windir\\Wendlock.dll" >/dev/null 2>&1 || fail "regsvr32"
registry "$work/registered.txt"
diff -u "$work/installed.txt" "$work/registered.txt" >"$work/diff.txt" ||
  fail "the setup program's registration differs from regsvr32's: $(cat "$work/diff.txt")"

step "the uninstaller: the registry as before, the folder gone"
uninstall
[ ! -e "$dir" ] || fail "$dir is still there: $(ls -A "$dir")"
[ ! -e "$(dirname "$dir")" ] || fail "the programs folder that the installation made is still there"
registry "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

step "an update over an older version keeps the user's load setting"
status=$(setup_run "$old_setup" old.txt)
[ "$status" = 0 ] || fail "the older setup ended with $status: $(log_text "$work/old.txt")"
[ "$(query "$uninstall_key" DisplayVersion)" = 1.0.0.0 ] || fail "the older version is not listed"
run reg add "$addin_key" /v LoadBehavior /t REG_DWORD /d 0 /f >/dev/null 2>&1
run regsvr32 /s "$windir\\Wendlock.dll" >/dev/null 2>&1 || fail "regsvr32 over the installation"
[ "$(query "$addin_key" LoadBehavior)" = 0x0 ] || fail "a plain re-registration reset LoadBehavior to $(query "$addin_key" LoadBehavior)"
status=$(setup_run "$setup" update.txt)
[ "$status" = 0 ] || fail "the update ended with $status: $(log_text "$work/update.txt")"
[ "$(query "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the update did not list $version"
[ "$(query "$addin_key" LoadBehavior)" = 0x0 ] || fail "the update reset LoadBehavior to $(query "$addin_key" LoadBehavior)"
check_files "update"
check_probe "update"

step "the library held open by another process: the update says so and changes nothing"
registry "$work/held-before.txt"
run "$probe" hold "$windir\\Wendlock.dll" "$(winpath "$work")\\ready" "$(winpath "$work")\\stop" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || fail "the holder did not load the library"
status=$(setup_run "$old_setup" held.txt)
[ "$status" = 3 ] || fail "the update of a library in use ended with $status, not 3"
grep -qF "$windir\\Wendlock.dll is in use" <<<"$(log_text "$work/held.txt")" ||
  fail "the update did not say the library is in use: $(log_text "$work/held.txt")"
[ "$(query "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the version listed changed"
check_files "library in use"
check_probe "library in use"
registry "$work/held-after.txt"
diff -u "$work/held-before.txt" "$work/held-after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"
# The uninstaller too (run in place, _?=, so that its exit code comes back).
status=0
run "$dir/uninstall.exe" /S "/LOG=$(winpath "$work")\\held-uninstall.txt" "_?=$windir" >/dev/null 2>&1 || status=$?
[ "$status" = 3 ] || fail "the uninstall of a library in use ended with $status, not 3"
grep -qF "$windir\\Wendlock.dll is in use" <<<"$(log_text "$work/held-uninstall.txt")" ||
  fail "the uninstaller did not say the library is in use: $(log_text "$work/held-uninstall.txt")"
check_files "uninstall of a library in use"
touch "$work/stop"
wait "$holder" || true
holder=""

step "a registration that fails: the library's reason, the installation as it was"
status=$(setup_run "$failing_setup" failing.txt)
[ "$status" = 4 ] || fail "the failed registration ended with $status, not 4"
grep -qF "Wendlock.dll could not be registered: cannot create HKEY_CURRENT_USER\\Software\\Classes\\Plixo.dWendlock: Access denied (test library)" \
  <<<"$(log_text "$work/failing.txt")" || fail "no reason given: $(log_text "$work/failing.txt")"
check_files "failed registration"
check_probe "failed registration"
registry "$work/failed-after.txt"
diff -u "$work/held-before.txt" "$work/failed-after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

step "uninstalling the updated installation"
uninstall
[ ! -e "$dir" ] || fail "$dir is still there after the update's uninstall: $(ls -A "$dir")"
registry "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

step "a failed registration of a fresh installation leaves nothing"
status=$(setup_run "$failing_setup" failing-fresh.txt)
[ "$status" = 4 ] || fail "the failed fresh installation ended with $status, not 4"
[ ! -e "$dir" ] || fail "$dir was left: $(ls -A "$dir")"
registry "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

step "for every user (/AllUsers, here run by an administrator, as Wine's user is)"
status=$(setup_run "$setup" all-users.txt /AllUsers)
[ "$status" = 0 ] || fail "setup /S /AllUsers ended with $status: $(log_text "$work/all-users.txt")"
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plixo'
windir=$(query "$machine_key" InstallLocation)
case "$windir" in 'C:\Program Files\Plixo') ;; *) fail "/AllUsers installed into '$windir', not the programs folder" ;; esac
[ -z "$(query "$uninstall_key" InstallLocation)" ] || fail "/AllUsers made the user's uninstall entry"
dir=$(run winepath -u "$windir" 2>/dev/null | tr -d '\r')
check_files "/AllUsers"
check_probe "/AllUsers"
uninstall
[ ! -e "$dir" ] || fail "$dir is still there after the machine-wide uninstall: $(ls -A "$dir")"
registry "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

step "the library in use, then let go: Retry in the message box finishes the update"
status=$(setup_run "$setup" before-retry.txt)
[ "$status" = 0 ] || fail "setup /S ended with $status: $(log_text "$work/before-retry.txt")"
windir=$(query "$uninstall_key" InstallLocation)
dir=$(run winepath -u "$windir" 2>/dev/null | tr -d '\r')
WINEPREFIX="$prefix" wineserver -w  # the windows go to the display only with no process left
rm -f "$work/ready"
# The probe holds the library, waits for the box, lets go and chooses Retry.
# (wine itself: wine-run.sh keeps programs away from any display.)
# (From a display number of its own choosing, away from the other tests' displays.)
xvfb-run -a -n $((200 + RANDOM % 500)) -s "-screen 0 1024x768x24" bash -c '
  export WINEPREFIX=$2 WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  wine "$3" answer-retry "$4\Wendlock.dll" "$5\ready" >"$6/asked.txt" 2>&1 &
  probe=$!
  for _ in $(seq 100); do [ -f "$6/ready" ] && break; sleep 0.1; done
  status=0
  timeout 120 wine "$7" "/LOG=$5\retry.txt" || status=$?
  echo "$status" >"$6/retry-status.txt"
  wait "$probe" || echo "the probe failed" >>"$6/asked.txt"
  wineserver -w' retry - "$prefix" "$probe" "$windir" "$(winpath "$work")" "$work" "$retry_setup"
grep -qF "asked: $windir\Wendlock.dll is in use" "$work/asked.txt" || fail "no box asked to retry: $(cat "$work/asked.txt")"
[ "$(cat "$work/retry-status.txt")" = 0 ] || fail "the retried update ended with $(cat "$work/retry-status.txt"): $(log_text "$work/retry.txt")"
grep -qxF "Installed Plixo 1.3.0.0 in $windir" <<<"$(log_text "$work/retry.txt")" || fail "not installed after the retry: $(log_text "$work/retry.txt")"
[ "$(query "$uninstall_key" DisplayVersion)" = 1.3.0.0 ] || fail "the retried update is not listed"
check_files "retried update"
check_probe "retried update"
uninstall
registry "$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" || fail "the registry changed: $(cat "$work/diff.txt")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all setup checks passed"
