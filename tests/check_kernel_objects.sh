#!/usr/bin/env bash
# Checks the objects that mex_kernel_library compiles once per instruction
# set (<stem>.<set>.cpp.o): every symbol such an object defines for the
# linker, weak or not, must belong to its own set, by naming it (a template
# argument (simd::Isa)N, or the traits type simd::Avx2 and the like) and no
# other set. Anything else is defined alike by the unit of every set, and the
# linker keeps one of the copies, perhaps the one built for AVX-512, for
# every caller. Symbols with internal linkage are the unit's own and pass.
# Other objects given are skipped.
# Usage: check_kernel_objects.sh NM OBJECT...
set -u
nm=$1
shift
# Symbols that carry no code of ours, alike whatever the set: the
# personality routine's address, clang's call of std::terminate, and type
# information (UBSan's function-type checks emit it in every unit).
allowed='^(DW\.ref\.__gxx_personality_v0|__clang_call_terminate|typeinfo (name )?for .*)$'
declare -A value=([scalar]=0 [sse2]=1 [avx2]=2 [avx512]=3 [neon]=4)
declare -A traits=([scalar]=Scalar [sse2]=Sse2 [avx2]=Avx2 [avx512]=Avx512 [neon]=Neon)
names_set() {  # a pattern for the names of set $1
  echo "\\(simd::Isa\\)${value[$1]}([^0-9]|\$)|simd::${traits[$1]}([^A-Za-z0-9_]|\$)"
}
status=0
checked=0
for object in "$@"; do
  base=$(basename "$object")
  [[ $base =~ \.(avx512|avx2|sse2|neon|scalar)\.cpp\.o(bj)?$ ]] || continue
  set=${BASH_REMATCH[1]}
  own=$(names_set "$set")
  others=()
  for s in "${!value[@]}"; do [ "$s" = "$set" ] || others+=("$(names_set "$s")"); done
  other=$(IFS='|'; echo "${others[*]}")
  symbols=$("$nm" -C --defined-only "$object") || { echo "FAIL $object: $nm failed"; status=1; continue; }
  bad=0
  while IFS= read -r line; do
    # "<value> <type> <name>"; the name may hold spaces.
    type=$(awk '{print $2}' <<<"$line")
    name=${line#* * }
    case $type in
      [ABCDGRSTVW] | u) ;;
      *) continue ;;  # internal linkage, debugging or undefined
    esac
    [[ $name =~ $allowed ]] && continue
    if ! grep -Eq "$own" <<<"$name"; then
      echo "FAIL $object ($set): $type $name does not name its set"; bad=1
    elif grep -Eq "$other" <<<"$name"; then
      echo "FAIL $object ($set): $type $name names another set"; bad=1
    fi
  done <<<"$symbols"
  checked=$((checked + 1))
  if [ $bad -eq 0 ]; then echo "ok   $object ($set)"; else status=1; fi
done
if [ $checked -eq 0 ]; then
  echo "FAIL no per-set kernel object among the files given"
  status=1
fi
exit $status
