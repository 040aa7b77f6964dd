#!/usr/bin/env bash
# The long soak of whole runs: by default 10,000 listing and 10,000 sold rows on 50 KB pages, then
# 500 of each on 800 KB pages, all in one Pelmora; prints the rows done, Pelmora's resident memory
# as it goes and its growth, and the browser windows and office documents left. The local site
# serves from a process of its own (pelmora-test-site), so that Pelmora's resident memory is its
# alone; its resident is printed at the end (--site-in-process: in Pelmora's process, to compare). Arguments go to
# soak_run (--rows N, --big-rows M, --page-kb K, --big-page-kb L, --every R: memory printed every
# R rows; --modes sold or listing: one mode only; --trace: the browser's network followed, each
# failed load printed with its net error); exit status 0 only when every run completed, every
# figure is right, no row was left unworked and nothing was left over. The reduced form:
# bench/soak.sh --rows 2000 --big-rows 200; the sold runs alone: --modes sold
# The build folder is build-soak unless PELMORA_SOAK_BUILD names another.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_SOAK_BUILD:-$root/build-soak}

"$root/scripts/install-deps"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" soak_run

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# A bound for the whole soak: the full form takes a few hours on a small machine.
exec timeout --kill-after=60 "${PELMORA_SOAK_LIMIT:-43200}" "$build/bench/soak_run" "$@"
