#!/bin/bash
# Installs the Debian packages of scripts/packages.txt that are missing and
# makes the Wine prefix of the Windows build. Quick when everything is there.
#
# Environment: IW_WINEPREFIX names the Wine prefix (default build/windows/wineprefix).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=()
while read -r name _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  packages+=("$name")
done <"$root/scripts/packages.txt"

missing=()
for name in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$name")
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if ((EUID != 0)); then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$root/scripts/wine-prefix.sh" "${IW_WINEPREFIX:-$root/build/windows/wineprefix}"
