#!/bin/sh
# Runs the browser tests of quenlar-session --live: installs the locked npm packages when they are
# missing, then runs node's test runner. Exits 77 (skipped) only when node or chromium is absent.
#
# Run as: tests/live/run.sh RUNNER EXAMPLES_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "live browser tests skipped: node and npm are not installed (apt-get install nodejs npm)"
  exit 77
fi
if [ -n "${CHROMIUM:-}" ] && [ -x "$CHROMIUM" ]; then
  :
elif command -v chromium >/dev/null 2>&1; then
  CHROMIUM=$(command -v chromium)
elif command -v chromium-browser >/dev/null 2>&1; then
  CHROMIUM=$(command -v chromium-browser)
else
  echo "live browser tests skipped: chromium is not installed (apt-get install chromium), nor named in CHROMIUM"
  exit 77
fi
export CHROMIUM
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  # The lock file pins playwright-core; it brings no browser of its own.
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
export QUENLAR_SESSION_BIN="$1" QUENLAR_EXAMPLES_DIR="$2"
cd "$here"
exec node --test --test-concurrency=1 live.test.mjs
