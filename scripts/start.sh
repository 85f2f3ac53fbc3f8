#!/usr/bin/env bash
# Sets up, builds and starts Dorvale.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The window needs a graphical session; say so before setting anything up.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "start.sh: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set); run it from a desktop session (scripts/build.sh builds without one)" >&2
  exit 1
fi
# Only what the two programs need; scripts/test.sh installs and builds the rest.
"$root/scripts/setup.sh"
"$root/scripts/build.sh" dorvale dorvale-search
exec "$root/build/dorvale" "$@"
