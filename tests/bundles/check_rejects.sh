#!/usr/bin/env bash
# The bundle check must fail on a bad bundle: from a good zip, makes one
# without a help file and one whose plug-in is damaged (present, but not a
# loadable module), and expects check_bundle.sh to reject each, for that
# reason.
# Usage: check_rejects.sh ZIP NAME SUFFIX -- CHECK_BUNDLE_ARGS... -- RUNNER...
#   NAME: a function whose files are taken away or damaged.
set -euo pipefail
zip=$1 name=$2 suffix=$3
shift 3
[ "$1" = -- ] && shift
if [ ! -f "$zip" ]; then
  echo "no bundle $zip (scripts/release.sh makes it)"
  [ "${MEX_REQUIRE_BUNDLES:-0}" = 1 ] && exit 1
  exit 77
fi
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
# broken <label> <expected output> <command making the damage in mextoolbox/>
broken() {
  local label=$1 expect=$2 damage=$3
  shift 3
  rm -rf "$tmp/unpacked" && mkdir "$tmp/unpacked"
  unzip -q "$zip" -d "$tmp/unpacked"
  (cd "$tmp/unpacked/mextoolbox" && eval "$damage")
  rm -f "$tmp/bad.zip"
  (cd "$tmp/unpacked" && zip -q -r "$tmp/bad.zip" mextoolbox)
  if out=$(MEX_REQUIRE_BUNDLES=1 bash "$here/check_bundle.sh" --bundle "$tmp/bad.zip" "$@" 2>&1); then
    echo "FAIL: a bundle $label passes the check"
    status=1
  elif ! grep -q "$expect" <<<"$out"; then
    echo "FAIL: a bundle $label fails the check, but not for that reason:"
    echo "$out" | tail -20
    status=1
  else
    echo "ok: a bundle $label fails the check ($(grep -m1 "$expect" <<<"$out"))"
  fi
}
broken "without $name.m" "< mextoolbox/$name.m" "rm $name.m" "$@"
broken "whose $name$suffix does not load" "cannot load" "echo 'not a plug-in' > $name$suffix" "$@"
exit $status
