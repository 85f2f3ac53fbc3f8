#!/usr/bin/env bash
# Checks that the one list of Debian packages in scripts/setup.sh is the list
# the README names, and that every library the build finds (CMake's
# find_package and pkg_check_modules, as recorded in BUILD/CMakeCache.txt)
# comes from a package of that list.
#
#   scripts/check-packages.sh [BUILD]     (BUILD defaults to build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
failed=0
fail() { echo "check-packages: $*" >&2; failed=1; }

# The packages of setup.sh: every word inside packages=( ... ) and
# packages+=( ... ), comments left out.
setup_packages=$(sed 's/#.*//' "$root/scripts/setup.sh" | awk '
  /packages\+?=\(/ { inside = 1; sub(/.*packages\+?=\(/, "") }
  inside { line = $0; if (sub(/\).*/, "", line)) inside = 0; print line }' \
  | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

# The packages of the README's table: the first cell of each row of the
# "What is installed, and why" section, split at commas and slashes, without
# notes in parentheses.
readme_packages=$(sed -n '/^## What is installed, and why/,/^## /p' "$root/README.md" \
  | grep '^| ' | grep -v '^| Debian package\|^| ---' | cut -d'|' -f2 \
  | sed -e 's/([^)]*)//g' | tr ',/' '\n\n' | tr -d ' ' | sed '/^$/d' | sort -u)

if [ "$setup_packages" != "$readme_packages" ]; then
  fail "scripts/setup.sh and the README list different packages:"
  diff <(echo "$setup_packages") <(echo "$readme_packages") | sed -n 's/^</  only in setup.sh:/p; s/^>/  only in the README:/p' >&2 || true
fi

# The package that holds a file (a link as it is, else what it points to).
owner() {
  { dpkg -S "$1" 2>/dev/null || dpkg -S "$(readlink -f "$1")" 2>/dev/null || true; } | head -n 1 | cut -d: -f1
}

cache="$build/CMakeCache.txt"
if [ ! -f "$cache" ]; then
  fail "$cache is missing: build first"
else
  # What CMake found outside the tree: libraries (*_LIBRARY), the
  # configuration files of find_package (NAMEConfig.cmake in NAME_DIR), and
  # the .pc files of pkg-config.
  files=$(grep -E '^[A-Za-z0-9_]+_LIBRARY(_RELEASE)?:[A-Z]+=/' "$cache" | cut -d= -f2- | grep -v "^$root" || true)
  while IFS= read -r entry; do
    name=${entry%%_DIR:*}
    dir=${entry#*=}
    case "$dir" in "$root"*) continue ;; esac
    for config in "$dir/${name}Config.cmake" "$dir/$(tr 'A-Z' 'a-z' <<<"$name")-config.cmake"; do
      [ -f "$config" ] && files+=$'\n'"$config"
    done
  done < <(grep -E '^[A-Za-z0-9]+_DIR:PATH=/' "$cache" || true)
  for module in $(grep -rhoE 'pkg_check_modules\([A-Z_]+ REQUIRED IMPORTED_TARGET [^ )]+' \
                    --include=CMakeLists.txt "$root" | awk '{print $4}' | sort -u); do
    pcdir=$(pkg-config --variable=pcfiledir "$module" 2>/dev/null || true)
    if [ -z "$pcdir" ]; then
      fail "pkg-config does not know $module"
      continue
    fi
    files+=$'\n'"$pcdir/$module.pc"
  done
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    [ -e "$file" ] || continue
    package=$(owner "$file")
    package=${package%%:*}
    if [ -z "$package" ]; then
      fail "$file belongs to no Debian package"
    elif ! grep -qx "$package" <<<"$setup_packages"; then
      fail "$file comes from $package, which scripts/setup.sh does not list"
    fi
  done <<<"$files"
fi

[ "$failed" -eq 0 ] && echo "check-packages: scripts/setup.sh, the README and the build agree"
exit "$failed"
