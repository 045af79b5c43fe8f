#!/usr/bin/env bash
# Makes the portable download for Windows users:
#   build-windows/varnelo-<version>-windows-x64.zip
# holding varnelo.exe, varnelo-cli.exe, a README in Chinese and English and
# a varnelo.ini with every option commented out (packaging/windows/).
# Cross-builds first (scripts/build-windows.sh), then checks that each
# program imports only DLLs that every Windows has.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-windows.sh
build=build-windows
version=$(sed -n 's/^project(Varnelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=varnelo-$version-windows-x64
gui=$build/src/gui/varnelo.exe
cli=$build/src/cli/varnelo-cli.exe
for program in "$gui" "$cli"; do
  [[ -f $program ]] || { echo "package-windows: $program was not built" >&2; exit 1; }
done
tests/windows/check_imports.sh x86_64-w64-mingw32-objdump "$gui" "$cli" >/dev/null

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$gui" "$cli" "$staging/$name/"
x86_64-w64-mingw32-strip "$staging/$name/"*.exe
# Notepad reads them as UTF-8 by their byte-order mark; Windows line breaks.
{ printf '\xEF\xBB\xBF'; sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/windows/README.txt; } \
  >"$staging/$name/README.txt"
{ printf '\xEF\xBB\xBF'; sed -e 's/$/\r/' packaging/windows/varnelo.ini; } >"$staging/$name/varnelo.ini"
rm -f "$build/$name.zip"
(cd "$staging" && cmake -E tar cf "$OLDPWD/$build/$name.zip" --format=zip "$name")
echo "Saved $build/$name.zip"
