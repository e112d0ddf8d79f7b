#!/usr/bin/env bash
# Checks each plug-in file given: its dynamic symbol table defines mexFunction
# under the version MEX and nothing else, and it needs only the host
# libraries and the C/C++ runtime.
set -u
allowed_needed='^(libmx\.so|libmex\.so|libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$'
status=0
for f in "$@"; do
  defined=$(readelf --dyn-syms -W "$f" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $4 != "SECTION" && $4 != "FILE" {print $8}' |
    sort -u)
  if [ "$defined" != "mexFunction@@MEX" ] && [ "$defined" != $'MEX\nmexFunction@@MEX' ]; then
    echo "FAIL $f exports:"; printf '  %s\n' $defined; status=1
  fi
  needed=$(readelf -d -W "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in $needed; do
    if ! [[ $lib =~ $allowed_needed ]]; then
      echo "FAIL $f needs $lib"; status=1
    fi
  done
  for lib in libmx.so libmex.so; do
    grep -qx "$lib" <<<"$needed" || { echo "FAIL $f does not link $lib"; status=1; }
  done
  [ $status -eq 0 ] && echo "ok   $f: mexFunction@@MEX; needs $(echo $needed)"
done
exit $status
