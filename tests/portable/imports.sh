#!/usr/bin/env bash
# imports.sh ALLOWED PROGRAM...: fails when a program imports a symbol that
# is not in ALLOWED (one name a line, # comments), naming each. Taken as
# well: the C++ runtime (mangled names, __cxa_*, the unwinder), the entry
# points every glibc program has, and glibc's other names for an allowed
# call (open64, __read_chk, __isoc99_sscanf, __xstat).
set -euo pipefail
allowed=$1
shift
declare -A ok
while read -r name _; do
  [[ -z $name || $name == \#* ]] || ok[$name]=1
done < "$allowed"

# what a call is in POSIX's words, or itself
posix_name() {
  local s=$1
  case $s in
    _Z* | __cxa_* | __gxx_personality_v0 | _Unwind_* | __libc_start_main | __errno_location | \
      __gmon_start__ | _ITM_* | __stack_chk_fail | __assert_fail) echo runtime; return ;;
    __xstat*) echo stat; return ;;
    __lxstat*) echo lstat; return ;;
    __fxstatat*) echo fstatat; return ;;
    __fxstat*) echo fstat; return ;;
  esac
  s=${s#__isoc99_}
  s=${s#__isoc23_}
  if [[ $s == __*_chk ]]; then
    s=${s#__}
    s=${s%_chk}
  fi
  [[ $s == *64 && -n ${ok[${s%64}]:-} ]] && s=${s%64}
  echo "$s"
}

status=0
for prog in "$@"; do
  imports=$(nm -D --undefined-only "$prog" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
  if [ -z "$imports" ]; then
    echo "$prog: no imported symbols read (nm -D); nothing proved" >&2
    status=1
    continue
  fi
  for sym in $imports; do
    name=$(posix_name "$sym")
    if [ "$name" != runtime ] && [ -z "${ok[$name]:-}" ]; then
      echo "$prog imports $sym, which is not in $allowed" >&2
      status=1
    fi
  done
done
[ $status -ne 0 ] || echo "only allowed imports in: $*"
exit $status
