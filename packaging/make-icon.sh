#!/usr/bin/env bash
# Renders the scalable icon into the 256x256 PNG that ships beside it. Run after changing
# icons/tarvel.svg; needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
rsvg-convert -w 256 -h 256 "$here/icons/tarvel.svg" -o "$here/icons/tarvel.png"
