#!/usr/bin/env bash
# Cross-builds the Windows executables into build-windows/ with mingw-w64.
#   scripts/build-windows.sh           build
#   scripts/build-windows.sh --test    build, then run the tests under Wine
# Extra arguments after --test go to ctest (for example -L text).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

[[ "${1:-}" == "--test" ]] || exit 0
shift

# The window's tests need an X display. Without one, the whole test run goes
# onto a virtual one: Wine's server and desktop must start on it as well.
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --test "$@"
fi

# Wine gets a private prefix inside the build folder, no debug output and no
# offer to install .NET or Gecko.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64
[[ -x $wine64 ]] || wine64=$(command -v wine64 || command -v wine)

# One persistent Wine server for the whole run, started with no pipe of ours
# open (Wine's server would hold it and every caller would wait on it), so
# that even the test discovery that ctest runs before any test finds it up.
# It ends with this script, whatever happens.
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# The desktop process too, now and without pipes, held until the server
# ends, so that no test's program starts it holding that test's output pipe
# open (see tests/windows/desktop_keeper.cpp).
tests/windows/start-wine.sh wineserver "$wine64" "$build/tests/desktop_keeper.exe" "$PWD/$build/desktop-keeper.ready" ||
  echo "build-windows: Wine's desktop is not held; a test may wait on it" >&2
# Wine's default fonts have no Chinese glyphs: the window's captions fall
# back to the CJK font of the package list.
"$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"

# Wine's default code page is 1252; the systems the tool is made for run
# 936. The tests whose requests depend on the process code page (request
# lines, Referer lines, whole jobs) run again under 936, which Wine takes
# from the locale.
if [[ $# -eq 0 ]]; then
  if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 2>/dev/null || true
  fi
  if locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    LANG=zh_CN.UTF-8 ctest --test-dir "$build" --output-on-failure -j "$jobs" \
      -R '^(Windows[A-Za-z]*|WinInetRequest|WinInetLike|WinHttpRequest|Scenarios/HostileServer|Hardening|CliProxy|CliRequestOptions)\.'
  else
    echo "build-windows: no zh_CN.UTF-8 locale, the code page 936 pass left out" >&2
  fi
fi

# The same job with the Linux varnelo-cli and varnelo-cli.exe must leave the
# same ./data tree; that needs the Linux build (./test makes it first).
linux_cli=${VARNELO_LINUX_CLI:-build/src/cli/varnelo-cli}
if [[ -x $linux_cli ]]; then
  tests/windows/compare-trees.sh "$linux_cli" "$build/src/cli/varnelo-cli.exe"
else
  echo "build-windows: no Linux varnelo-cli at $linux_cli, tree comparison left out" >&2
fi
