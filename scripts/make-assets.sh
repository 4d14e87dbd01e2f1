#!/usr/bin/env bash
# Regenerates every picture and both data files of the asset archive into assets/, and draws
# the contact sheet docs/contact-sheet.png (every asset at a glance), and draws the game's
# application icon for the desktop into packaging/icons/ (hicolor sizes and an SVG).
#
#   scripts/make-assets.sh
#
# The generator (tools/assetgen) is built on its own in build-assets/, without the rest of the
# game. Its drawing is seeded, so a re-run writes the same bytes and leaves unchanged files
# untouched; commit what it changed under assets/ together with the new contact sheet, and the
# icons if they changed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-assets"

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi

echo "[assets] configuring the generator in $build"
cmake -S "$root/tools/assetgen" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "[assets] building starfreight-assetgen"
cmake --build "$build" -j4 >/dev/null
echo "[assets] drawing the assets into $root/assets"
"$build/starfreight-assetgen" --out "$root/assets" --sheet "$root/docs/contact-sheet.png" \
  --icons "$root/packaging/icons"
echo "[assets] done; contact sheet: $root/docs/contact-sheet.png; icons: $root/packaging/icons"
