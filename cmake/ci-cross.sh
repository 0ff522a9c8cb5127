#!/usr/bin/env bash
# The 32-bit builds: the whole suite as 32-bit Linux (preset m32: tool, stand-in without the
# geometry kernel, tests), then the 32-bit Windows module quenlar.dll (preset windows) and the
# check of its export and import tables, then the Windows suites and the Windows session runner
# run under Wine against that very module (preset windows-suites), the runner's transcripts
# compared with those of the Linux runner of a build without geometry (preset nogeo), and, for
# every example, with those of the Linux runner with geometry (preset plain), whose recorded
# curve answers the Windows runner plays.
#
# Needs these Debian packages (installed beforehand):
#   cmake ninja-build g++ g++-multilib googletest
#   g++-mingw-w64-i686 binutils-mingw-w64-i686
#   wine wine32:i386 (with the i386 architecture added)
set -euo pipefail

cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset m32
cmake --build --preset m32 -j"$jobs"
# A 64-bit result would pass the layout checks of the other word size and prove nothing.
objdump -f build/m32/quenlar.so | grep -q 'file format elf32-i386' \
  || { echo "ci-cross: build/m32/quenlar.so is not a 32-bit module" >&2; exit 1; }
ctest --preset m32 -j"$jobs"

cmake --preset windows
cmake --build --preset windows -j"$jobs"
cmake --build --preset windows --target check-dll
bash cmake/check-dll-selftest.sh

# The Linux runner without the geometry kernel, whose transcripts the Windows runner's must equal.
cmake --preset nogeo
cmake --build --preset nogeo -j"$jobs"
# The Linux runner with geometry, which records the curve answers of every example; a no-op
# after ./test.sh's plain build.
cmake --preset plain
cmake --build --preset plain -j"$jobs" --target quenlar-session quenlar
cmake --preset windows-suites
cmake --build --preset windows-suites -j"$jobs"
ctest --preset windows-suites -j"$jobs"
