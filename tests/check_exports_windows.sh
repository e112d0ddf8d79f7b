#!/usr/bin/env bash
# Checks each Windows plug-in file given: a PE image for its suffix's machine
# (.mexw64 x86-64, .mexw32 i386) that exports mexFunction alone, imports from
# libmx.dll and libmex.dll only names listed in their .def files (and from
# both), and otherwise only from the system and the C runtime: KERNEL32.dll
# and msvcrt.dll or the api-ms-win-crt set. So no libgcc, libstdc++ or
# winpthread DLL.
# Usage: check_exports_windows.sh OBJDUMP LIBMX_DEF LIBMEX_DEF FILE...
set -u
objdump=$1 mx_def=$2 mex_def=$3
shift 3
def_names() { sed -n '/^EXPORTS/,$p' "$1" | sed '1d; s/;.*//' | awk 'NF {print $1}'; }
mx_names=$(def_names "$mx_def")
mex_names=$(def_names "$mex_def")
status=0
for f in "$@"; do
  fail() { echo "FAIL $f: $*"; status=1; ok=0; }
  ok=1
  dump=$("$objdump" -p "$f" 2>&1) || { fail "objdump failed: $dump"; continue; }
  case $f in
    *.mexw64) machine=pei-x86-64 ;;
    *.mexw32) machine=pei-i386 ;;
    *) machine="" ; fail "not a .mexw32 or .mexw64 file" ;;
  esac
  [ -z "$machine" ] || grep -q "file format $machine\$" <<<"$dump" || fail "not a $machine image"
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                 on && NF == 0 {on = 0}
                 on {sub(/^[ \t]*\[ *[0-9]+\] /, ""); print}' <<<"$dump")
  [ "$exports" = "mexFunction" ] || fail "exports [$(echo $exports)], not mexFunction alone"
  # "DLL Name: X" starts a block of "vma hint name" lines up to a blank line.
  imports=$(awk '/^\tDLL Name: / {dll = $3; next}
                 dll != "" && NF == 0 {dll = ""}
                 dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 {print dll, $3}
                 dll != "" && /Hint\/Ord/ {next}' <<<"$dump")
  dlls=$(grep -o '^	DLL Name: .*' <<<"$dump" | awk '{print $3}')
  summary=""
  for dll in $dlls; do
    names=$(awk -v d="$dll" '$1 == d {print $2}' <<<"$imports")
    count=$(grep -c . <<<"$names")
    summary+=" $dll($count)"
    case ${dll,,} in
      libmx.dll) allowed=$mx_names ;;
      libmex.dll) allowed=$mex_names ;;
      kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) continue ;;
      *) fail "imports from $dll: $(echo $names)"; continue ;;
    esac
    for name in $names; do
      grep -qx "$name" <<<"$allowed" || fail "imports $name from $dll, which the .def does not list"
    done
  done
  for need in libmx.dll libmex.dll; do
    grep -qix "$need" <<<"$dlls" || fail "does not import from $need"
  done
  [ $ok -eq 1 ] && echo "ok   $f ($machine, $(stat -c %s "$f") bytes): exports mexFunction; imports$summary"
done
exit $status
