#!/bin/sh
# Runs the browser tests of quenlar-session --live: installs the locked npm packages when they are
# missing, then runs node's test runner. Exits 77 (skipped) only when node or chromium is absent.
#
# Run as: tests/live/run.sh RUNNER EXAMPLES_DIR [TEST_FILE...]  (default live.test.mjs)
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
# The lock file pins playwright-core (a version that runs on Debian's Node.js 18 as well); it
# brings no browser of its own. A copy of another version, left by an older checkout, is replaced.
locked=$(cd "$here" && node -p 'require("./package-lock.json").packages["node_modules/playwright-core"].version')
installed=$(cd "$here" && node -p 'try { require("./node_modules/playwright-core/package.json").version } catch (e) { "" }')
if [ "$installed" != "$locked" ]; then
  (cd "$here" && timeout 600 npm ci --no-audit --no-fund --loglevel=error)
fi
export QUENLAR_SESSION_BIN="$1" QUENLAR_EXAMPLES_DIR="$2"
shift 2
[ $# -gt 0 ] || set -- live.test.mjs
cd "$here"
exec node --test --test-concurrency=1 "$@"
