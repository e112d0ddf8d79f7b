#!/usr/bin/env bash
# Checks a release bundle as a user gets it: unpacks it into an empty
# temporary folder, checks that it holds exactly the files it must, and runs
# the case tables on the unpacked plug-ins.
#
# A zip of plug-ins (mextoolbox-<version>-<platform>.zip):
#   check_bundle.sh --bundle ZIP --version V --licence LICENSE --suffix .mexa64
#                   [--path-prefix Z:] [--octave OCTAVE_CLI --support DIR --tables "A.json B.json"]
#                   -- RUNNER...
#   The folder mextoolbox/ must hold, for each function, <name><suffix> and
#   <name>.m (with its version line), and Contents.m (with the version),
#   LICENSE (the same text) and INSTALL.txt; nothing else but, with
#   --octave, <name>.mex for each function. RUNNER (the case-table test
#   program, with its emulator) then runs with MEX_PLUGIN_DIR set to the
#   unpacked folder (prefixed by --path-prefix, e.g. Z: for Wine). With
#   --octave, Octave also runs, from the unpacked folder: help mextoolbox,
#   test <name> for each function, and the case tables (run_cases, in the
#   folder --support).
#
# The Octave package (mextoolbox-<version>.tar.gz):
#   check_bundle.sh --bundle TGZ --octave OCTAVE_CLI --support "PKGDIR CASESDIR" --tables "..."
#   pkg install into a private tree, pkg test mextoolbox, the case tables
#   and pkg uninstall (octave-pkg/pkg_test.m).
#
# A bundle that does not exist skips (exit 77), unless MEX_REQUIRE_BUNDLES=1.
set -euo pipefail
functions=(zonefuse centroidpass zudir lutwarp valspan)
bundle= version= licence= suffix= prefix= octave= support= tables=
while [ $# -gt 0 ]; do
  case $1 in
    --bundle) bundle=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --licence) licence=$2; shift 2 ;;
    --suffix) suffix=$2; shift 2 ;;
    --path-prefix) prefix=$2; shift 2 ;;
    --octave) octave=$2; shift 2 ;;
    --support) support=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "check_bundle.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ! -f "$bundle" ]; then
  echo "no bundle $bundle (scripts/release.sh makes it)"
  [ "${MEX_REQUIRE_BUNDLES:-0}" = 1 ] && exit 1
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
octave_list() {  # 'a.json' 'b.json' for Octave
  local out= t
  for t in $tables; do out+="${out:+, }'$t'"; done
  echo "$out"
}

if [[ $bundle == *.tar.gz ]]; then
  read -r pkg_dir cases_dir <<<"$support"
  cd "$tmp"
  HOME=$tmp "$octave" --no-gui --norc --quiet --eval \
    "addpath('$pkg_dir', '$cases_dir'); pkg_test('$bundle', '$tmp/pkg', $(octave_list))"
  exit
fi

unzip -q "$bundle" -d "$tmp"
status=0
fail() { echo "FAIL: $*"; status=1; }
expected=(mextoolbox/Contents.m mextoolbox/INSTALL.txt mextoolbox/LICENSE)
for f in "${functions[@]}"; do
  expected+=("mextoolbox/$f$suffix" "mextoolbox/$f.m")
  [ -n "$octave" ] && expected+=("mextoolbox/$f.mex")
done
present=$(cd "$tmp" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$present" != "$wanted" ]; then
  fail "the bundle's files differ from those expected (< missing, > not expected):"
  diff <(echo "$wanted") <(echo "$present") | grep '^[<>]' || true
fi
dir=$tmp/mextoolbox
if [ -f "$dir/LICENSE" ] && ! cmp -s "$dir/LICENSE" "$licence"; then
  fail "LICENSE is not the project's licence"
fi
grep -q "^% Version $version " "$dir/Contents.m" 2>/dev/null || fail "Contents.m does not give the version $version"
for f in "${functions[@]}"; do
  grep -qx "%   mextoolbox $version" "$dir/$f.m" 2>/dev/null || fail "$f.m has no version line for $version"
  grep -q "^%   $f " "$dir/Contents.m" 2>/dev/null || fail "Contents.m does not list $f"
done
[ $status -eq 0 ] || exit 1

echo "=== the case tables through the embedded host, plug-ins from the bundle"
MEX_PLUGIN_DIR=$prefix$dir "$@" || fail "the case tables fail on the bundle's plug-ins"
if [ -n "$octave" ]; then
  echo "=== in Octave, from the bundle: help mextoolbox, test <name>, the case tables"
  (cd "$tmp" && HOME=$tmp "$octave" --no-gui --norc --quiet --eval "
    addpath('$dir', '$support');
    text = evalc('help mextoolbox');
    names = {$(printf "'%s' " "${functions[@]}")};
    for i = 1:numel(names)
      assert(~isempty(strfind(text, [names{i} ' '])), 'help mextoolbox does not list %s', names{i});
      assert(strcmp(which(names{i}), fullfile('$dir', [names{i} '.mex'])), '%s is not the bundle''s', names{i});
      [passed, total] = test(names{i}, 'quiet', stdout);
      printf('test %s: %d of %d passed\n', names{i}, passed, total);
      assert(total > 0 && passed == total, 'test %s fails', names{i});
    end
    assert(run_cases($(octave_list)) == 0, 'the case tables fail in Octave');
  ") || fail "Octave fails on the bundle"
fi
exit $status
