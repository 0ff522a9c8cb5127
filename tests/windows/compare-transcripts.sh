#!/usr/bin/env bash
# Plays one session with the Linux runner and with the Windows runner (under Wine, against the
# shipped quenlar.dll) and compares the two transcripts line for line. The only line allowed
# to differ is the one naming the module, and the Windows one must name the shipped file.
#
#   compare-transcripts.sh LINUX_RUNNER WINDOWS_RUNNER SHIPPED_MODULE OUT_DIR SESSION -- WINE_COMMAND...
set -euo pipefail

[[ $# -ge 7 && $6 == -- ]] || { echo "usage: $0 LINUX_RUNNER WINDOWS_RUNNER SHIPPED_MODULE OUT_DIR SESSION -- WINE..." >&2; exit 2; }
linux_runner=$1 windows_runner=$2 module=$3 out=$4 session=$5
shift 6

for f in "$linux_runner" "$windows_runner" "$module"; do
  [[ -f $f ]] || { echo "compare-transcripts: $f is missing (build the presets nogeo, windows and windows-suites)" >&2; exit 1; }
done
mkdir -p "$out"

set +e
"$linux_runner" --out "$out/linux.txt" "$session" 2>"$out/linux.err"
linux_rc=$?
"$@" "$windows_runner" --out "$out/windows.txt" "$session" 2>"$out/windows.err"
windows_rc=$?
set -e
tool_line='^  tool: '
windows_tool=$(grep -m1 "$tool_line" "$out/windows.txt" || true)
if [[ $windows_tool != "  tool: $module" ]]; then
  echo "the Windows runner did not play against the shipped module $module: '${windows_tool}'"
  cat "$out/windows.err"
  exit 1
fi
# The module's path is the one line that may differ.
sed -e "s|$tool_line.*|  tool: (the module)|" "$out/linux.txt" >"$out/linux.cmp"
sed -e "s|$tool_line.*|  tool: (the module)|" "$out/windows.txt" >"$out/windows.cmp"
failed=0
if ! diff -u --label "Linux transcript" --label "Windows transcript" "$out/linux.cmp" "$out/windows.cmp"; then
  echo "the transcripts of $session differ (both are in $out)"
  failed=1
fi
if [[ $linux_rc -ne $windows_rc ]]; then
  echo "the runners end differently: Linux $linux_rc, Windows $windows_rc"
  echo "--- Linux said:"; cat "$out/linux.err"
  echo "--- Windows said:"; cat "$out/windows.err"
  failed=1
fi
[[ $failed -eq 0 ]] || exit 1
echo "$(wc -l <"$out/windows.txt") lines alike; both runners ended with status $linux_rc"
