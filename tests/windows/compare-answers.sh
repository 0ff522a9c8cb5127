#!/usr/bin/env bash
# Plays one example on the Linux runner with geometry, which writes every curve answer the host
# gave into a copy of the session (--answers); then plays that copy on the Linux runner again
# and on the Windows runner (under Wine, against the shipped quenlar.dll, on a stand-in without
# geometry). All three transcripts must be the same line for line but for the line naming the
# module; the replay on Linux tells a fault of the recording from one of the Windows build.
#
#   compare-answers.sh LINUX_RUNNER WINDOWS_RUNNER SHIPPED_MODULE OUT_DIR SESSION -- WINE_COMMAND...
set -euo pipefail

[[ $# -ge 7 && $6 == -- ]] || { echo "usage: $0 LINUX_RUNNER WINDOWS_RUNNER SHIPPED_MODULE OUT_DIR SESSION -- WINE..." >&2; exit 2; }
linux_runner=$1 windows_runner=$2 module=$3 out=$4 session=$5
shift 6

for f in "$linux_runner" "$windows_runner" "$module" "$session"; do
  [[ -f $f ]] || { echo "compare-answers: $f is missing (build the presets plain, windows and windows-suites)" >&2; exit 1; }
done
mkdir -p "$out/recorded"
out=$(cd "$out" && pwd)
name=$(basename "$session")
# Each runner plays a file of the same name from its own folder, so that the transcripts'
# first lines, which name the session file, agree.
set +e
(cd "$(dirname "$session")" && "$linux_runner" --out "$out/linux.txt" --answers "$out/recorded/$name" "$name") 2>"$out/linux.err"
linux_rc=$?
set -e
if [[ ! -s $out/recorded/$name ]]; then
  echo "the Linux runner wrote no answers (status $linux_rc):"; cat "$out/linux.err"
  exit 1
fi
set +e
(cd "$out/recorded" && "$linux_runner" --out "$out/replay.txt" "$name") 2>"$out/replay.err"
replay_rc=$?
(cd "$out/recorded" && "$@" "$windows_runner" --out "$out/windows.txt" "$name") 2>"$out/windows.err"
windows_rc=$?
set -e

tool_line='^  tool: '
windows_tool=$(grep -m1 "$tool_line" "$out/windows.txt" || true)
if [[ $windows_tool != "  tool: $module" ]]; then
  echo "the Windows runner did not play against the shipped module $module: '${windows_tool}'"
  cat "$out/windows.err"
  exit 1
fi
for t in linux replay windows; do
  sed -e "s|$tool_line.*|  tool: (the module)|" "$out/$t.txt" >"$out/$t.cmp"
done
failed=0
if ! diff -u --label "Linux transcript" --label "Linux replay of the answers" "$out/linux.cmp" "$out/replay.cmp"; then
  echo "the recorded answers of $session do not play as the session did (all is in $out)"
  failed=1
fi
if ! diff -u --label "Linux transcript" --label "Windows transcript" "$out/linux.cmp" "$out/windows.cmp"; then
  echo "the Windows transcript of $session differs (all is in $out)"
  failed=1
fi
if [[ $linux_rc -ne $replay_rc || $linux_rc -ne $windows_rc ]]; then
  echo "the runners end differently: Linux $linux_rc, its replay $replay_rc, Windows $windows_rc"
  for t in linux replay windows; do echo "--- $t said:"; cat "$out/$t.err"; done
  failed=1
fi
[[ $failed -eq 0 ]] || exit 1
echo "$(wc -l <"$out/windows.txt") lines alike; all three runs ended with status $linux_rc"
