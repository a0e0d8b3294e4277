#!/bin/bash
# The main job: sets up the machine, builds the Linux library and the Windows
# DLL, and drives each through its exported entries with the host stand-in:
# prints the descriptor, then meshes the unit sphere with method 1 ("Numeric
# method") and prints the counts and the bounding box. The meshes are written
# as OBJ files to build/out/.
#
#   bash scripts/run.sh [iw_host options]   (default: --run --function sphere --method 1)
#
# Environment: CI, IW_JOBS, IW_WINEPREFIX as for scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${IW_JOBS:-$(nproc)}
run_options=("$@")
((${#run_options[@]} > 0)) || run_options=(--run --function sphere --method 1)

# Configured as scripts/test.sh does, so that the test command after this one
# in CI rebuilds nothing.
options=()
if [[ "${CI:-}" == true ]]; then options+=(-DISOWEAVER_WERROR=ON); fi

bash scripts/setup.sh
for preset in linux windows; do
  echo "=== $preset: build"
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target Isoweaver iw_host
done
mkdir -p build/out

echo
echo "=== Linux: build/linux/module/Isoweaver.so"
build/linux/tools/host/iw_host build/linux/module/Isoweaver.so "${run_options[@]}" \
  --obj build/out/isoweaver-linux.obj

echo
echo "=== Windows, under Wine: build/windows/module/Isoweaver.dll"
# The wrapper runs the program in the build's Wine prefix, without a display.
build/windows/wine-run.sh build/windows/tools/host/iw_host.exe \
  build/windows/module/Isoweaver.dll --version-info "${run_options[@]}" \
  --obj build/out/isoweaver-windows.obj

echo
echo "=== Linux: the isoweaver command, installed to build/install, on its default surface"
# iw_installed is everything the install takes: the module, the command, the
# Python module.
cmake --build --preset linux -j "$jobs" --target iw_installed
cmake --install build/linux --prefix build/install >/dev/null
build/install/bin/isoweaver -o build/out/isoweaver-torus.obj
