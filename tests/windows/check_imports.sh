#!/bin/sh
# Fails when a Windows executable imports a DLL that not every Windows 10 or
# later has: the portable zip must run on a clean machine, with nothing
# installed beside it (no compiler run-time DLLs, no redistributables).
#   check_imports.sh OBJDUMP PROGRAM.exe...
set -eu
objdump=$1
shift
# System DLLs present on every Windows 10 and later, in lower case.
allowed=" kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll winhttp.dll wininet.dll
 shell32.dll shlwapi.dll advapi32.dll ws2_32.dll msvcrt.dll ole32.dll oleaut32.dll urlmon.dll
 dbghelp.dll crypt32.dll bcrypt.dll secur32.dll uxtheme.dll version.dll imm32.dll userenv.dll "
allowed=" $(echo $allowed) "  # one space between names, at both ends too
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
  if [ -z "$dlls" ]; then
    echo "$program: no import table found" >&2
    status=1
    continue
  fi
  for dll in $dlls; do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "$program imports $dll, which a clean Windows does not have" >&2; status=1 ;;
    esac
  done
  echo "$program:" $dlls
done
exit $status
