#!/usr/bin/env bash
# Checks that a built quenlar.dll is what a 32-bit Windows host can load: a 32-bit PE DLL that
# exports exactly ufusr and ufusr_ask_unload (undecorated) and imports only from the host DLLs
# named by the given definition files (only the operations listed there) and from the system
# C runtime.
#
#   check-dll.sh quenlar.dll host/libufun.def host/libufunui.def
#
# OBJDUMP names the objdump to use (default i686-w64-mingw32-objdump).
set -euo pipefail

usage() { echo "usage: $0 MODULE.dll HOST.def [HOST.def ...]" >&2; exit 2; }
[[ $# -ge 2 ]] || usage

dll=$1; shift
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
expected_exports=(ufusr ufusr_ask_unload)

[[ -f $dll ]] || { echo "check-dll: $dll: no such file" >&2; exit 2; }
command -v "$objdump" >/dev/null || { echo "check-dll: $objdump not found (set OBJDUMP)" >&2; exit 2; }

problems=()
problem() { problems+=("$1"); }

# Host DLL (lower case, as Windows compares names) -> " op op ... " it may be asked for.
declare -A host_ops=()
declare -A host_dll_name=()
for def in "$@"; do
  [[ -f $def ]] || { echo "check-dll: $def: no such file" >&2; exit 2; }
  # LIBRARY name, then the first word of each line after EXPORTS (ordinals and '=' aliases cut).
  parsed=$(awk '
    { sub(/;.*/, "") }
    NF == 0 { next }
    toupper($1) == "LIBRARY" { lib = $2; gsub(/"/, "", lib); print "LIBRARY", lib; next }
    toupper($1) == "EXPORTS" { in_exports = 1; next }
    in_exports { name = $1; sub(/=.*/, "", name); print "OP", name }
  ' "$def")
  lib=$(awk '$1 == "LIBRARY" { print $2; exit }' <<<"$parsed")
  [[ -n $lib ]] || { echo "check-dll: $def: no LIBRARY line naming the DLL" >&2; exit 2; }
  ops=$(awk '$1 == "OP" { printf " %s", $2 } END { print " " }' <<<"$parsed")
  [[ $ops != " " ]] || { echo "check-dll: $def: lists no operations" >&2; exit 2; }
  key=${lib,,}
  host_ops[$key]=$ops
  host_dll_name[$key]=$lib
done

if ! dump=$("$objdump" -p "$dll" 2>&1); then
  echo "check-dll: $objdump -p $dll failed:" >&2
  echo "$dump" >&2
  exit 1
fi

# One line per fact: FORMAT f, MAGIC m, DLLFLAG, EXPORT name, IMPORT dll name.
facts=$(awk '
  /file format / { sub(/.*file format /, ""); print "FORMAT", $0; next }
  /^Magic[ \t]/ { print "MAGIC", $2; next }
  /^Characteristics/ { in_chars = 1; next }
  in_chars && /^[ \t]+DLL[ \t]*$/ { print "DLLFLAG"; next }
  in_chars && !/^[ \t]/ { in_chars = 0 }
  /^\[Ordinal\/Name Pointer\] Table/ { in_exports = 1; next }
  in_exports && /^[ \t]*$/ { in_exports = 0; next }
  in_exports && /^[ \t]*\[ *[0-9]+\]/ { line = $0; sub(/^[ \t]*\[ *[0-9]+\][ \t]*/, "", line); print "EXPORT", line; next }
  /^[ \t]*DLL Name: / { dll = $0; sub(/.*DLL Name: /, "", dll); in_imports = 1; print "IMPORTDLL", dll; next }
  in_imports && /vma:/ { next }
  in_imports && /^[ \t]*$/ { in_imports = 0; next }
  in_imports { name = (NF >= 3 ? $3 : "<by ordinal " $2 ">"); print "IMPORT", dll, name }
' <<<"$dump")

format=$(awk '$1 == "FORMAT" { print $2; exit }' <<<"$facts")
[[ $format == pei-i386 ]] || problem "not a 32-bit Windows module: file format '${format:-unknown}', want pei-i386"
magic=$(awk '$1 == "MAGIC" { print $2; exit }' <<<"$facts")
[[ $magic == 010b ]] || problem "optional header magic '${magic:-none}', want 010b (PE32)"
grep -qx DLLFLAG <<<"$facts" || problem "the module is not marked as a DLL"

mapfile -t exports < <(awk '$1 == "EXPORT" { sub(/^EXPORT /, ""); print }' <<<"$facts")
for want in "${expected_exports[@]}"; do
  n=0
  for got in "${exports[@]}"; do [[ $got == "$want" ]] && n=$((n + 1)); done
  [[ $n -eq 1 ]] || problem "export $want: found $n times, want once"
done
unexpected=()
for got in "${exports[@]}"; do
  known=0
  for want in "${expected_exports[@]}"; do [[ $got == "$want" ]] && known=1; done
  [[ $known -eq 1 ]] || unexpected+=("$got")
done
for got in "${unexpected[@]:0:10}"; do
  hint=""
  for want in "${expected_exports[@]}"; do
    [[ $got =~ ^[_@]?${want}(@[0-9]+)?$ ]] && hint=" (decorated $want: the entry points must be extern \"C\" cdecl)"
  done
  problem "unexpected export '$got'$hint"
done
if [[ ${#unexpected[@]} -gt 10 ]]; then
  problem "... and $((${#unexpected[@]} - 10)) more unexpected exports: only the two entry points may be dllexport, and no --export-all-symbols"
fi

system_dll() {
  case ${1,,} in
    kernel32.dll|msvcrt.dll|api-ms-win-crt-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}

mapfile -t import_dlls < <(awk '$1 == "IMPORTDLL" { print $2 }' <<<"$facts")
for d in "${import_dlls[@]}"; do
  key=${d,,}
  if [[ -n ${host_ops[$key]+set} ]]; then
    continue
  elif system_dll "$d"; then
    continue
  fi
  case ${key} in
    libstdc++*|libgcc*|libwinpthread*) problem "imports from $d: link the C++ runtime statically (-static-libgcc -static-libstdc++)" ;;
    *) problem "imports from $d, which is neither a host DLL (${host_dll_name[*]}) nor a system C runtime DLL" ;;
  esac
done

# The texts the host receives must not depend on which C runtime the host has: the tool formats
# with the toolchain's own printf, linked in. vfprintf alone is the startup code's, for its own
# report of a failed relocation on stderr.
while read -r _ d op; do
  system_dll "$d" || continue
  lower=${op,,}
  [[ $lower == *printf* && $op != vfprintf ]] || continue
  problem "imports $op from $d: the C runtime's printf family formats differently from one msvcrt to the next (build with __USE_MINGW_ANSI_STDIO=1)"
done < <(awk '$1 == "IMPORT"' <<<"$facts")

while read -r _ d op; do
  key=${d,,}
  [[ -n ${host_ops[$key]+set} ]] || continue
  [[ ${host_ops[$key]} == *" $op "* ]] || problem "imports $op from $d, which its definition file does not list"
done < <(awk '$1 == "IMPORT"' <<<"$facts")

if [[ ${#problems[@]} -gt 0 ]]; then
  echo "check-dll: $dll FAILED:" >&2
  printf '  - %s\n' "${problems[@]}" >&2
  exit 1
fi

echo "check-dll: $dll OK: $format DLL, exports ${exports[*]}; imports from ${import_dlls[*]}" \
     "(host operations all listed in their definition files)"
