#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and lays out what a Windows player unpacks:
# build-windows/Plim/bin/plim.exe beside build-windows/Plim/data (the host build's data, which
# this script builds first), and build-windows/Plim-windows.zip holding the folder Plim.
# Also builds the Windows tests (run them with scripts/wine.sh --session ctest --test-dir
# build-windows). Usage: scripts/windows.sh [cmake options for the Windows build...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-windows"

# The data, the content tools and the Linux program to compare with come from the host build.
"$root/scripts/setup.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
PLIM_EXTRA_PACKAGES="g++-mingw-w64-x86-64 googletest wine wine64" "$root/scripts/setup.sh" "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLIM_HOST_BUILD_DIR="$root/build" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine.sh" "$@"

# Everything is linked statically: the program must need no DLL beyond Windows' own.
system_dlls="^(kernel32|user32|gdi32|opengl32|msvcrt|winmm)\.dll$"
for dll in $(x86_64-w64-mingw32-objdump -p "$build/bin/plim.exe" | sed -n 's/^\s*DLL Name: //p'); do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
    echo "windows.sh: plim.exe needs $dll, which Windows does not have" >&2
    exit 1
  fi
done

package="$build/Plim"
rm -rf "$package" "$build/Plim-windows.zip"
mkdir -p "$package/bin"
x86_64-w64-mingw32-strip -o "$package/bin/plim.exe" "$build/bin/plim.exe"
cp -r "$root/build/data" "$package/data"
(cd "$build" && cmake -E tar cf Plim-windows.zip --format=zip Plim)
echo "Windows program: $package/bin/plim.exe ($(du -k "$package/bin/plim.exe" | cut -f1) KiB)"
echo "Windows package: $build/Plim-windows.zip ($(du -k "$build/Plim-windows.zip" | cut -f1) KiB)"
