#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks it the way a
# user meets it: the files it holds, what it depends on, what lintian says of
# it, how its programs are hardened, its desktop entry and menu launcher, and
# varnelo-cli unpacked from it running a job against a local site.
#
#   check-package.sh CPACK CPACK_CONFIG SITE_SERVER
set -euo pipefail
cpack=$1 config=$2 site_server=$3

scratch=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- The package -----------------------------------------------------------
"$cpack" -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")
deb=$scratch/out/varnelo_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "expected $(basename "$deb"), got: $(cd "$scratch/out" && echo *.deb)"

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
icons=(16x16 32x32 48x48 64x64 128x128 256x256)
expected=(./usr/bin/varnelo ./usr/bin/varnelo-cli ./usr/libexec/varnelo/varnelo-menu
  ./usr/share/applications/varnelo.desktop ./usr/share/man/man1/varnelo-cli.1.gz
  ./usr/share/man/man1/varnelo.1.gz ./usr/share/doc/varnelo/copyright
  ./usr/share/doc/varnelo/changelog.gz)
for size in "${icons[@]}"; do expected+=("./usr/share/icons/hicolor/$size/apps/varnelo.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
# Nothing of the build's own: no tests, no helpers, no static libraries.
unexpected=$(grep -v -e '/$' -e '^./usr/bin/varnelo$' -e '^./usr/bin/varnelo-cli$' \
  -e '^./usr/libexec/varnelo/varnelo-menu$' -e '^./usr/share/applications/varnelo.desktop$' \
  -e '^./usr/share/man/man1/varnelo-cli.1.gz$' -e '^./usr/share/icons/hicolor/[0-9x]*/apps/varnelo.png$' \
  -e '^./usr/share/man/man1/varnelo.1.gz$' -e '^./usr/share/doc/varnelo/copyright$' \
  -e '^./usr/share/doc/varnelo/changelog.gz$' \
  <<<"$listing" || true)
[[ -z $unexpected ]] || fail "the package holds more than it should: $unexpected"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-wqy-microhei libc6 libcurl4 libqt6widgets6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == "Varnelo developers <maintainers@varnelo.org>" ]] || fail "Maintainer is $maintainer"

# --- lintian -------------------------------------------------------------------
# No error; the warnings and notes it still gives are shown in the test's
# output. As root (CI) lintian says so on standard error; that is no finding.
command -v lintian >/dev/null || fail "lintian is missing (scripts/packages.txt names it)"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || {
  cat "$scratch/lintian.log" >&2
  fail "lintian reports errors on the package"
}
grep -q '^E: ' "$scratch/lintian.log" && { cat "$scratch/lintian.log" >&2; fail "lintian reports errors"; }
findings=$(grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.log" || true)
if [[ -n $findings ]]; then
  echo "lintian, no errors:"
  echo "$findings"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# --- Hardening ---------------------------------------------------------------
# Position-independent, read-only relocations bound at start-up, a stack
# protector, and the checked variants of the C library's buffer functions
# (only where the compiler knows a buffer's size: the window's own code has
# no such call, so only varnelo-cli shows them).
fortified=0
for program in varnelo varnelo-cli; do
  binary=$root/usr/bin/$program
  readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no read-only relocations"
  readelf -dW "$binary" | grep -qE '\(BIND_NOW\)|\(FLAGS_1\).*NOW' ||
    fail "$program is not bound at start-up (-z now)"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  if grep -E ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" | grep -qv __stack_chk_fail; then fortified=1; fi
done
((fortified)) || fail "neither program uses fortified functions: built without -D_FORTIFY_SOURCE=2?"

# --- Copyright and changelog -------------------------------------------------
doc=$root/usr/share/doc/varnelo
head -1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog is at $changelog_version, the package at $version"

# --- Desktop entry, icons, manual ------------------------------------------
entry=$root/usr/share/applications/varnelo.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[[ $(value Exec) == /usr/libexec/varnelo/varnelo-menu ]] || fail "Exec is $(value Exec)"
[[ $(value TryExec) == /usr/bin/varnelo ]] || fail "TryExec is $(value TryExec)"
[[ -x $root$(value Exec) ]] || fail "the launcher is not executable"
[[ $(value Icon) == varnelo ]] || fail "Icon is $(value Icon)"
for key in 'Name\[zh_CN\]' 'Comment\[zh_CN\]' Name Comment; do
  [[ -n $(value "$key") ]] || fail "the entry has no $key"
done
[[ $(value Categories) == *Network\;* && $(value Categories) == *FileTransfer\;* ]] ||
  fail "Categories is $(value Categories)"

# Each icon is a PNG of the size its folder names (width and height in IHDR).
for size in "${icons[@]}"; do
  png=$root/usr/share/icons/hicolor/$size/apps/varnelo.png
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$size is not a PNG"
  width=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  height=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  [[ ${width}x$height == "$size" ]] || fail "the $size icon is ${width}x$height"
done

zcat "$root/usr/share/man/man1/varnelo-cli.1.gz" | grep -q '^\.TH VARNELO-CLI 1 ' ||
  fail "the manual page has no .TH VARNELO-CLI 1 line"
zcat "$root/usr/share/man/man1/varnelo.1.gz" | grep -q '^\.TH VARNELO 1 ' ||
  fail "the window's manual page has no .TH VARNELO 1 line"
for option in resolve types retries skip-done per-host; do
  zcat "$root/usr/share/man/man1/varnelo.1.gz" | grep -qF "\\-\\-${option//-/\\-}" ||
    fail "the window's manual page does not describe --$option"
done

# --- The menu launcher -------------------------------------------------------
# It runs the window in Varnelo below the user's pictures folder, made if
# missing, and in the home folder when that cannot be made. A stand-in window
# records where it was started.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\npwd >"%s/started-in"\n' "$scratch" >"$scratch/bin/window"
chmod +x "$scratch/bin/window"
sed "s|/usr/bin/varnelo|$scratch/bin/window|" "$root$(value Exec)" >"$scratch/bin/launcher"
chmod +x "$scratch/bin/launcher"
home=$scratch/home
mkdir -p "$home/.config"
echo 'XDG_PICTURES_DIR="$HOME/图片"' >"$home/.config/user-dirs.dirs"
launch() { env -i PATH="$PATH" HOME="$home" "$scratch/bin/launcher" 2>/dev/null; }
launch
[[ $(cat "$scratch/started-in") == "$home/图片/Varnelo" ]] ||
  fail "from the menu the window started in $(cat "$scratch/started-in")"
rm -r "$home/图片" && touch "$home/图片"
launch
[[ $(cat "$scratch/started-in") == "$home" ]] ||
  fail "with no pictures folder to use the window started in $(cat "$scratch/started-in")"

# --- varnelo-cli from the package, against a local site ------------------------
"$site_server" "$scratch/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s $scratch/port ]] && break; sleep 0.05; done
[[ -s $scratch/port ]] || fail "the local site did not start"
site=http://127.0.0.1:$(cat "$scratch/port")
mkdir "$scratch/job"
printf '%s\n' "$site/pictures.html" "$site/plain.html" >"$scratch/job/list.txt"
summary=$(cd "$scratch/job" && timeout 60 "$root/usr/bin/varnelo-cli" list.txt 2>/dev/null) ||
  fail "varnelo-cli from the package failed"
[[ $summary == "pages: 2 saved (1 with pictures, 1 without), 0 skipped, 0 failed; pictures: 2 saved, 0 empty, 0 failed; 2200 bytes"* ]] ||
  fail "summary: $summary"
pictures=$scratch/job/data/pic/安装检查
[[ -s $pictures/index.html && $(stat -c %s "$pictures/1.jpg") == 1500 && $(stat -c %s "$pictures/1.gif") == 700 ]] ||
  fail "the page with pictures was not saved as expected: $(cd "$scratch/job" && find data -type f)"
[[ -s $scratch/job/data/no_pic/Plain/index.html ]] || fail "the page without pictures was not saved"
echo "package $(basename "$deb") checked"
