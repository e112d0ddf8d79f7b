#!/usr/bin/env bash
# Checks each plug-in file given: its dynamic symbol table defines mexFunction
# under the version MEX and nothing else, and it needs only the host
# libraries and the C/C++ runtime.
# Usage: check_exports.sh [--octave] FILE...
#   --octave  the files are Octave builds (.mex): they need the runtime only,
#             Octave itself resolving their mx and mex calls when it loads them
set -u
octave=0
if [ "${1:-}" = --octave ]; then octave=1; shift; fi
runtime='libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1'
if [ $octave -eq 1 ]; then
  allowed_needed="^($runtime)\$"
  host_libs=()
else
  allowed_needed="^(libmx\\.so|libmex\\.so|$runtime)\$"
  host_libs=(libmx.so libmex.so)
fi
status=0
for f in "$@"; do
  ok=1
  defined=$(readelf --dyn-syms -W "$f" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $4 != "SECTION" && $4 != "FILE" {print $8}' |
    sort -u)
  if [ "$defined" != "mexFunction@@MEX" ] && [ "$defined" != $'MEX\nmexFunction@@MEX' ]; then
    echo "FAIL $f exports:"; printf '  %s\n' $defined; ok=0
  fi
  needed=$(readelf -d -W "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in $needed; do
    if ! [[ $lib =~ $allowed_needed ]]; then
      echo "FAIL $f needs $lib"; ok=0
    fi
  done
  for lib in "${host_libs[@]}"; do
    grep -qx "$lib" <<<"$needed" || { echo "FAIL $f does not link $lib"; ok=0; }
  done
  if [ $ok -eq 1 ]; then
    echo "ok   $f: mexFunction@@MEX; needs $(echo $needed)"
  else
    status=1
  fi
done
exit $status
