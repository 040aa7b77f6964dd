#!/usr/bin/env bash
# Whole runs of Pelmora beside the same loop on playwright-core: builds what the benchmark needs,
# installs playwright-core into bench/playwright when it is missing, runs both and prints one
# table. Arguments go to runs_bench (--rows N, --no-playwright).
# The build folder is build-runbench unless PELMORA_BENCH_BUILD names another.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BENCH_BUILD:-$root/build-runbench}
playwright=$root/bench/playwright

"$root/scripts/install-deps"
# Node is needed for the comparison only: Debian's packages when it is missing and we may install.
if { ! command -v node >/dev/null || ! command -v npm >/dev/null; } && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm ||
    echo "run-bench: nodejs and npm could not be installed" >&2
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" runs_bench pelmora-test-site

args=()
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "run-bench: node and npm are missing (Debian: nodejs, npm); playwright-core left out" >&2
  args+=(--no-playwright)
elif [ ! -f "$playwright/node_modules/playwright-core/package.json" ]; then
  # The version is pinned in package.json; no lock file is written.
  if ! (cd "$playwright" && timeout 600 npm install --no-audit --no-fund --no-package-lock); then
    echo "run-bench: playwright-core could not be installed; left out" >&2
    args+=(--no-playwright)
  fi
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec timeout --kill-after=30 3600 "$build/bench/runs_bench" "${args[@]}" "$@"
