#!/usr/bin/env bash
# The .deb of a build: made with CPack, inspected (contents, dependencies, lintian), unpacked
# into a scratch root and run from there.
#   deb_test.sh BUILD VERSION SAMPLE.vbp BUILT_PLIXO_XREF
set -euo pipefail
build=$1 version=$2 sample=$3 built_xref=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
step() { echo "--- $*"; }

step "the package"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; exit 1; }
deb="$work/out/plixo_${version}_amd64.deb"
[ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$work/out")"; exit 1; }

step "its contents"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's#^\./#/#' | grep -v '/$' | sort >"$work/files.txt"
expected="/usr/bin/plixo-lsp
/usr/bin/plixo-xref
/usr/bin/regsvr
/usr/bin/vbhost
/usr/lib/plixo/Wendlock.so
/usr/share/doc/plixo/README.md
/usr/share/doc/plixo/changelog.gz
/usr/share/doc/plixo/copyright
/usr/share/man/man1/plixo-lsp.1.gz
/usr/share/man/man1/plixo-xref.1.gz
/usr/share/man/man1/regsvr.1.gz
/usr/share/man/man1/vbhost.1.gz"
diff -u <(echo "$expected") "$work/files.txt" || fail "the package's files differ from the list above"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

step "installable with apt (simulated: this system's packages satisfy its dependencies)"
apt-get install -s "$deb" >"$work/apt.txt" 2>&1 || fail "apt-get install -s: $(cat "$work/apt.txt")"
grep -q "^Inst plixo " "$work/apt.txt" || fail "apt would not install it: $(cat "$work/apt.txt")"

step "lintian"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian found errors"; fi

step "unpacked into a scratch root and run"
root="$work/root"
dpkg -x "$deb" "$root"
for program in plixo-xref plixo-lsp vbhost regsvr; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not an executable"
done
for program in plixo-xref plixo-lsp; do
  out=$("$root/usr/bin/$program" --version 2>&1) || fail "$program --version: $out"
  grep -q "^$program " <<<"$out" || fail "$program --version: $out"
done
"$root/usr/bin/plixo-xref" "$sample" >"$work/listing.txt" || fail "the installed plixo-xref on the sample"
"$built_xref" "$sample" >"$work/built-listing.txt"
if [ ! -s "$work/listing.txt" ] || ! cmp -s "$work/listing.txt" "$work/built-listing.txt"; then
  fail "the installed plixo-xref's listing of the sample differs from the build's"
fi
man -l "$root/usr/share/man/man1/plixo-xref.1.gz" >/dev/null 2>&1 || fail "the manual page of plixo-xref does not format"

step "vbhost loads the installed add-in once it is registered"
export PLIXO_REGISTRY="$work/registry.reg"
"$root/usr/bin/regsvr" /s "$root/usr/lib/plixo/Wendlock.so" || fail "regsvr of the installed add-in"
grep -qF "$root/usr/lib/plixo/Wendlock.so" "$PLIXO_REGISTRY" || fail "the registration does not name the installed library"
"$root/usr/bin/vbhost" --grab "$work/window.png" "$sample" >"$work/vbhost.txt" 2>&1 || fail "vbhost: $(cat "$work/vbhost.txt")"
# (Qt's offscreen platform has its own say on standard error.)
if grep -i 'wendlock\|plixo\|add-in' "$work/vbhost.txt"; then fail "vbhost said: $(cat "$work/vbhost.txt")"; fi
[ -s "$work/window.png" ] || fail "vbhost made no picture"
# The same with the library gone: vbhost says it cannot load it (so the check above can fail).
mv "$root/usr/lib/plixo/Wendlock.so" "$work/Wendlock.so"
"$root/usr/bin/vbhost" --grab "$work/window.png" "$sample" >"$work/vbhost.txt" 2>&1 || true
grep -q "Wendlock.so" "$work/vbhost.txt" || fail "vbhost did not miss the library: $(cat "$work/vbhost.txt")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
