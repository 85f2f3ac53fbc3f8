#!/usr/bin/env bash
# Installs BUILD into a scratch prefix and checks what a desktop expects:
# both programs in bin/ and runnable from there, the menu entry (checked by
# desktop-file-validate), the icon in the hicolor theme, dorvale-search's man
# page; and that the window, started without a graphical session, says so in
# one line and fails.
#
#   scripts/check-install.sh [BUILD]     (BUILD defaults to build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in dorvale dorvale-search; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
"$prefix/bin/dorvale-search" --help >/dev/null || fail "the installed dorvale-search does not run"
# The PDF reader and the archive and mail readers are modules the programs
# load when first needed.
compgen -G "$prefix/lib*/dorvale/dorvale-pdf.so" >/dev/null || fail "lib/dorvale/dorvale-pdf.so is not installed"
compgen -G "$prefix/lib*/dorvale/dorvale-containers.so" >/dev/null \
  || fail "lib/dorvale/dorvale-containers.so is not installed"

entry="$prefix/share/applications/dorvale.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "dorvale.desktop does not validate"
  grep -qx 'Exec=dorvale --in-state-folder %f' "$entry" || fail "dorvale.desktop does not start dorvale in its state folder with the folder it is given"
  grep -qx 'MimeType=inode/directory;' "$entry" || fail "dorvale.desktop is not offered for folders"
else
  fail "share/applications/dorvale.desktop is not installed"
fi
for size in 16 32 48 64 128 256; do
  [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/dorvale.png" ] \
    || fail "the ${size}x${size} icon is not installed"
done
grep -q '^\.TH DORVALE ' "$prefix/share/man/man1/dorvale.1" 2>/dev/null \
  || fail "share/man/man1/dorvale.1 is not installed"
man_page="$prefix/share/man/man1/dorvale-search.1"
if [ -s "$man_page" ]; then
  grep -q '^\.TH DORVALE-SEARCH' "$man_page" || fail "dorvale-search.1 is not a man page"
else
  fail "share/man/man1/dorvale-search.1 is not installed"
fi

status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/dorvale" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "dorvale without a graphical session exits 0"
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] && [[ "$message" == *"no graphical session"* ]] \
  || fail "dorvale without a graphical session says: $message"

# Run paths, built and installed: every entry absolute or from $ORIGIN. The
# loader searches an empty or relative entry from the current folder, so a
# program started inside a folder holding a library of a needed name would
# load it.
for binary in "$build/dorvale" "$build/cli/dorvale-search" "$prefix"/bin/* "$prefix"/lib*/dorvale/*.so*; do
  [ -f "$binary" ] || continue
  run_path=$(readelf -d "$binary" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$run_path" ] || continue
  IFS=: read -r -a entries <<<"$run_path:"
  for entry in "${entries[@]}"; do
    case "$entry" in
      /* | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "$binary: run path $run_path has an entry searched from the current folder ('$entry')" ;;
    esac
  done
done

# Installed programs are stripped: no debugging sections.
for binary in "$prefix"/bin/*; do
  readelf -S "$binary" 2>/dev/null | grep -q '\.debug_info' && fail "$binary is not stripped"
done

[ "$failed" -eq 0 ] && echo "check-install: the install is complete"
exit "$failed"
