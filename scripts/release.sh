#!/usr/bin/env bash
# Makes the release bundles in dist/, building what they need first:
#   mextoolbox-<version>-linux-x86_64.zip   MATLAB (.mexa64) and Octave (.mex) files
#   mextoolbox-<version>-windows-x64.zip    MATLAB on 64-bit Windows (.mexw64)
#   mextoolbox-<version>-windows-x86.zip    MATLAB on 32-bit Windows (.mexw32)
#   mextoolbox-<version>-linux-aarch64.zip  when the preset linux-aarch64 exists and builds
#   mextoolbox-<version>.tar.gz             the Octave package (sources; pkg install builds it)
#   SHA256SUMS
# Each zip holds one folder, mextoolbox/: the plug-ins, their help texts,
# Contents.m, LICENSE and INSTALL.txt. The same commit gives the same bytes:
# every file is stamped with the commit's time, listed in name order, with
# fixed permissions and no owner.
# Usage: scripts/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
plugins=(zonefuse centroidpass zudir lutwarp valspan)
scripts/deps.sh --mingw zip

read -r version epoch < <(cmake -DSOURCE="$PWD" -P cmake/Version.cmake)
export SOURCE_DATE_EPOCH=$epoch TZ=UTC LC_ALL=C
umask 022
case $version in
  *-dirty) echo "release.sh: uncommitted changes: these bundles are not those of any commit" >&2 ;;
esac
echo "=== mextoolbox $version ($(date -u -d "@$epoch" +%Y-%m-%d))"

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target "$@"
}
octave_targets=()
for p in "${plugins[@]}"; do octave_targets+=("${p}_octave"); done
build release "${plugins[@]}" "${octave_targets[@]}" octave_package
build windows-x64 "${plugins[@]}"
build windows-x86 "${plugins[@]}"
# <bundle platform>:<preset>
bundles=(linux-x86_64:release windows-x64:windows-x64 windows-x86:windows-x86)
if cmake --list-presets 2>/dev/null | grep -q '"linux-aarch64"'; then
  if build linux-aarch64 "${plugins[@]}"; then
    bundles+=(linux-aarch64:linux-aarch64)
  else
    echo "release.sh: the preset linux-aarch64 did not build: no linux-aarch64 bundle" >&2
  fi
else
  echo "release.sh: no preset linux-aarch64: no linux-aarch64 bundle"
fi

install_text() {
  local platform=$1 suffix=$2
  local what octave=0 users="MATLAB" kind="for MATLAB" note=""
  case $platform in
    linux-x86_64) what="Linux on x86-64 (64-bit Intel and AMD)"; octave=1; users="MATLAB or GNU Octave" ;;
    linux-aarch64)
      what="Linux on 64-bit ARM (aarch64)"
      users="a host of MATLAB-API MEX files"
      kind="(MATLAB MEX API)"
      note="MATLAB has no release for Linux on ARM: these files use the MATLAB MEX
API, for a host that loads it (the toolbox's own test host does). On GNU
Octave use the package named at the end.
" ;;
    windows-x64) what="Windows on x86-64 (64-bit)" ;;
    windows-x86) what="Windows on x86 (32-bit)" ;;
  esac
  cat <<EOF
mextoolbox $version for $what

Five numerical functions for image analysis, as MEX files ready to use:
zonefuse, centroidpass, zudir, lutwarp and valspan.
${note:+
$note}
Install
  1. Unzip this archive. It makes one folder, mextoolbox.
  2. In $users, add that folder to the path:
       addpath('/full/path/to/mextoolbox')
     (savepath keeps it for later sessions).
  3. help mextoolbox lists the functions and the version;
     help valspan (or any of the five) explains one.
EOF
  if [ $octave -eq 1 ]; then
    cat <<EOF
  4. In GNU Octave, test valspan (or any of the five) runs the tests written
     in the function's help file.

Files
  *$suffix    the functions for MATLAB
  *.mex       the same functions for GNU Octave (Octave loads .mex files,
              MATLAB .mexa64 files; each ignores the other's)
  *.m         the help texts (and their tests, for Octave)
EOF
  else
    cat <<EOF

Files
  *$suffix    the functions $kind
  *.m         the help texts
EOF
  fi
  cat <<EOF
  Contents.m  the list of functions and the version, for help mextoolbox
  LICENSE     the licence: BSD 3-Clause
EOF
  if [ $octave -eq 0 ]; then
    cat <<EOF

For GNU Octave, install the Octave package mextoolbox-$version.tar.gz
instead (it builds the functions with Octave's own compiler set-up):
  pkg install mextoolbox-$version.tar.gz
  pkg load mextoolbox
  pkg test mextoolbox
EOF
  fi
}

mkdir -p dist
rm -rf dist/.stage dist/mextoolbox-*.zip dist/mextoolbox-*.tar.gz dist/SHA256SUMS
for entry in "${bundles[@]}"; do
  platform=${entry%%:*}
  preset=${entry#*:}
  from=build/$preset/mex
  if ! grep -qxF "% Version $version $(date -u -d "@$epoch" +%d-%b-%Y)" "$from/Contents.m"; then
    echo "release.sh: $from/Contents.m is not that of $version" >&2
    exit 1
  fi
  stage=dist/.stage/$platform
  mkdir -p "$stage/mextoolbox"
  suffix=
  for p in "${plugins[@]}"; do
    built=("$from/$p".mex?*)
    if [ ${#built[@]} -ne 1 ] || [ ! -f "${built[0]}" ]; then
      echo "release.sh: expected one plug-in $from/$p.mex*, found: ${built[*]}" >&2
      exit 1
    fi
    suffix=.${built[0]##*.}
    cp "${built[0]}" "$from/$p.m" "$stage/mextoolbox/"
    if [ "$platform" = linux-x86_64 ]; then
      cp "build/release/octave/$p.mex" "$stage/mextoolbox/"
    fi
  done
  cp "$from/Contents.m" LICENSE "$stage/mextoolbox/"
  install_text "$platform" "$suffix" >"$stage/mextoolbox/INSTALL.txt"
  find "$stage" -type d -exec chmod 755 {} +
  find "$stage" -type f -exec chmod 644 {} +
  find "$stage" -exec touch -h -d "@$epoch" {} +
  zip_name=mextoolbox-$version-$platform.zip
  (cd "$stage" && find mextoolbox | sort | zip -X -q -@ "../../$zip_name")
done
cp "build/release/octave-pkg/mextoolbox-$version.tar.gz" dist/
rm -rf dist/.stage
(cd dist && sha256sum mextoolbox-*.zip "mextoolbox-$version.tar.gz" >SHA256SUMS)

echo
echo "Bundles in dist/:"
(cd dist && for f in mextoolbox-*; do
  printf '  %-45s %9s bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
done)
