#!/usr/bin/env bash
# check-exports.sh LIBRARY JNI_CLASS_SOURCE JAVA_PREFIX
# The library's exported symbols must be JNI_OnLoad and JNI entry points only, and exactly one
# for each native method the Java class declares (a missing one would surface only as an
# UnsatisfiedLinkError at the first call). LIBRARY is a Linux .so (its dynamic symbol table) or a
# Windows .dll (its export table); a DLL must moreover import nothing but Windows' own DLLs, so
# that it loads on a machine that has only the JVM.
set -euo pipefail
library=$1 source=$2 prefix=$3

# Windows' own DLLs the libraries may import (compared without regard to case).
system_dlls='^(kernel32|msvcrt|advapi32|winmm|ws2_32|user32|shell32|ole32|bcrypt|ntdll)\.dll$'

case $library in
  *.dll)
    objdump=x86_64-w64-mingw32-objdump
    table=$($objdump -p "$library")
    # The export table lists "[   n] name" lines after its "[Ordinal/Name Pointer] Table" head.
    exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                   on && /^\t\[ *[0-9]+\] / {print $3; next}
                   on {on = 0}' <<<"$table" | sort)
    imports=$(awk '/DLL Name:/ {print $3}' <<<"$table" | sort -u)
    foreign=$(grep -v -i -E "$system_dlls" <<<"$imports" || true)
    if [ -n "$foreign" ]; then
      echo "imports of DLLs that are not part of Windows:"; echo "$foreign"; exit 1
    fi
    echo "imports: $(tr '\n' ' ' <<<"$imports")"
    ;;
  *)
    exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
    ;;
esac

strays=$(grep -v -E '^(Java_|JNI_OnLoad$)' <<<"$exports" || true)
if [ -n "$strays" ]; then
  echo "symbols that are not JNI entry points:"; echo "$strays"; exit 1
fi

# native methods: "... native TYPE name(" -> Java_prefix_name with '_' escaped as '_1'
declared=$(grep -oE 'native[^(]*\s[A-Za-z0-9_]+\s*\(' "$source" \
  | sed -E 's/.*\s([A-Za-z0-9_]+)\s*\($/\1/' | sed 's/_/_1/g' | sed "s/^/Java_${prefix}_/" | sort)

missing=$(comm -23 <(echo "$declared") <(grep '^Java_' <<<"$exports"))
extra=$(comm -13 <(echo "$declared") <(grep '^Java_' <<<"$exports"))
[ -z "$missing" ] || { echo "declared in Java but not exported:"; echo "$missing"; exit 1; }
[ -z "$extra" ] || { echo "exported but not declared in Java:"; echo "$extra"; exit 1; }
# The JVM asks JNI_OnLoad which JNI version the library needs before any entry point is called.
grep -qx 'JNI_OnLoad' <<<"$exports" || { echo "JNI_OnLoad is not exported"; exit 1; }
echo "$(wc -l <<<"$declared") JNI entry points, all declared, JNI_OnLoad, nothing else exported"
