#!/usr/bin/env bash
# Shows that check-dll.sh refuses the module faults it exists for: small DLLs, each with one
# fault, built here with the mingw-w64 toolchain, must each fail with their message; a sound one
# must pass.
#
#   check-dll-selftest.sh [HOST_CORE.def HOST_UI.def]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
core_def=${1:-$here/../host/libufun.def}
ui_def=${2:-$here/../host/libufunui.def}
triple=${QUENLAR_MINGW_TRIPLE:-i686-w64-mingw32}
cxx=$triple-g++
export OBJDUMP=${OBJDUMP:-$triple-objdump}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$triple-dlltool" -d "$core_def" -l "$work/libufun.a"
"$triple-dlltool" -d "$ui_def" -l "$work/libufunui.a"
# A host that offers one operation more than the definition files list.
{ cat "$core_def"; echo UF_not_in_the_list; } >"$work/wider.def"
"$triple-dlltool" -d "$work/wider.def" -l "$work/libwider.a"

entry='extern "C" __declspec(dllexport) void ufusr(char *, int *r, int) { *r = UF_initialize(); }
extern "C" __declspec(dllexport) int ufusr_ask_unload(void) { return 1; }'
decl='extern "C" int UF_initialize(void); extern "C" int UF_UI_set_status(const char *);'

# name | source | extra link arguments | message the check must give ("" = must pass)
cases=(
  "sound|$decl $entry int f() { return UF_UI_set_status(\"\"); }|-static-libgcc -static-libstdc++ -lufunui||"
  "third export|$decl $entry extern \"C\" __declspec(dllexport) int helper(void) { return 2; }|||unexpected export 'helper'"
  "decorated entry|$decl extern \"C\" __declspec(dllexport) void __stdcall ufusr(char *, int *r, int) { *r = UF_initialize(); }
extern \"C\" __declspec(dllexport) int ufusr_ask_unload(void) { return 1; }|||unexpected export 'ufusr@12' (decorated ufusr"
  "missing entry|$decl extern \"C\" __declspec(dllexport) int ufusr_ask_unload(void) { return UF_initialize(); }|||export ufusr: found 0 times"
  "all symbols exported|$decl $entry int helper1() { return 1; } int helper2() { return 2; }|-Wl,--export-all-symbols||unexpected export"
  "unlisted operation|$decl extern \"C\" int UF_not_in_the_list(void); $entry int f() { return UF_not_in_the_list(); }|-lwider||imports UF_not_in_the_list from libufun.dll, which its definition file does not list"
  "shared C++ runtime|#include <string>
$decl $entry std::string s(const char *t) { return std::string(t) + t; }|||imports from libstdc++-6.dll: link the C++ runtime statically"
  "foreign DLL|$decl extern \"C\" __declspec(dllimport) int __stdcall MessageBeep(unsigned); $entry int f() { return MessageBeep(0); }|-luser32||imports from USER32.dll, which is neither a host DLL"
  "runtime printf|#include <stdio.h>
$decl $entry int f(char *b, double d) { return snprintf(b, 100, \"%.16f\", d); }|-D__USE_MINGW_ANSI_STDIO=0 -static-libgcc -static-libstdc++||imports _vsnprintf from msvcrt.dll: the C runtime's printf family"
  "mingw printf|#include <stdio.h>
$decl $entry int f(char *b, double d) { return snprintf(b, 100, \"%.16f\", d); }|-static-libgcc -static-libstdc++||"
  "program, not a DLL|$decl int main() { return UF_initialize(); }|-static-libgcc -static-libstdc++|exe|the module is not marked as a DLL"
)

failures=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name src extra kind want <<<"${c//$'\n'/$'\x01'}"
  src=${src//$'\x01'/$'\n'}
  n=$((n + 1))
  out=$work/case$n
  printf '%s\n' "$src" >"$out.cpp"
  if [[ $kind == exe ]]; then target=$out.exe; shared=(); else target=$out.dll; shared=(-shared); fi
  # shellcheck disable=SC2086
  "$cxx" "${shared[@]}" -o "$target" "$out.cpp" -L"$work" $extra -lufun
  set +e
  msg=$(bash "$here/check-dll.sh" "$target" "$core_def" "$ui_def" 2>&1)
  rc=$?
  set -e
  if [[ -z $want ]]; then
    if [[ $rc -ne 0 ]]; then echo "FAIL $name: the check refused a sound module:"; echo "$msg"; failures=$((failures + 1))
    else echo "ok   $name"; fi
  elif [[ $rc -eq 0 ]]; then
    echo "FAIL $name: the check passed it"; failures=$((failures + 1))
  elif [[ $msg != *"$want"* ]]; then
    echo "FAIL $name: want a message containing: $want"; echo "$msg"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done

echo "check-dll self-test: $((n - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
