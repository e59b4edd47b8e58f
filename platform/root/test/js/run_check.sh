#!/usr/bin/env bash
# Reads ROOT files written by root_core with JSROOT from the npm registry.
# Installs the pinned JSROOT (package-lock.json) into WORK_DIR when it is
# not there yet (later runs reuse it), runs WRITER (root_write_sample_file)
# to write the files and expected.json into WORK_DIR/out, then checks them
# with check_histograms.mjs.
#
#   run_check.sh WORK_DIR WRITER
#
# Exits 77 (a skip for ctest) when the install fails, so that a machine
# without the registry does not fail the build; any other failure exits non-zero.
set -euo pipefail

if (($# != 2)); then
  echo "usage: run_check.sh WORK_DIR WRITER" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$1"
writer="$2"

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/check_histograms.mjs" "$work/"

stamp="$work/node_modules/.kelo-installed-lock.json"
if ! cmp -s "$work/package-lock.json" "$stamp"; then
  echo "installing JSROOT into $work/node_modules"
  if ! (cd "$work" && timeout 120 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
          --fetch-timeout=30000 --fetch-retries=1); then
    echo "SKIPPED: npm could not install JSROOT (is the npm registry reachable?);" \
         "the JSROOT check of ROOT files did not run" >&2
    exit 77
  fi
  cp "$work/package-lock.json" "$stamp"
fi

out="$work/out"
rm -rf "$out"
mkdir -p "$out"
"$writer" "$out"
cd "$work"
node check_histograms.mjs "$out"
