#!/bin/sh
# The main job: on a fresh Debian 12 machine, install what the build needs, build the plain
# preset, play the main example, leave its transcript and picture in out/ and check the
# transcript against the example's own expectations (exit 0 only when it holds them).
#
# Run it as root or as a user who may use sudo, from anywhere:  sh tools/main-job.sh
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

packages="cmake ninja-build g++ libgtest-dev libgmock-dev libocct-modeling-algorithms-dev
  libocct-data-exchange-dev libtbb-dev nlohmann-json3-dev libtinyxml2-dev libcpp-httplib-dev pkg-config
  libsimdjson-dev libdxflib-dev libfontconfig-dev googletest"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "main-job: these packages are missing and there is no root or sudo to install them:$missing" >&2
    echo "main-job: as root, run: apt-get update && apt-get install -y$missing" >&2
    exit 1
  fi
  echo "main-job: installing$missing"
  $sudo apt-get update
  # shellcheck disable=SC2086 # one word per package
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi

cmake --preset plain
cmake --build --preset plain -j"$(nproc)" --target quenlar-session

mkdir -p out
status=0
build/plain/tools/quenlar-session --check --out out/main.txt --svg out/main.svg examples/main.json || status=$?
echo "main-job: transcript  $repo/out/main.txt"
echo "main-job: picture     $repo/out/main.svg"
case "$status" in
  0) echo "main-job: the transcript holds every line examples/main.json expects, and none it rules out" ;;
  4) echo "main-job: the transcript is NOT as examples/main.json expects (the lines above say where)" >&2 ;;
  77) echo "main-job: the main example needs geometry, and this build has none" >&2 ;;
  *) echo "main-job: the session runner exited with status $status (see tools/README.md)" >&2 ;;
esac
exit "$status"
