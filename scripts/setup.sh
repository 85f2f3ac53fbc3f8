#!/usr/bin/env bash
# Installs what Dorvale needs to build and run, from Debian/Ubuntu packages;
# with --tests also what its tests, checks and fuzz targets need.
# Only missing packages are installed; sudo is used when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config   # the build
  python3                     # the shell completions at build time; fixture scripts of the tests
  qtbase5-dev qtbase5-dev-tools # Qt 5 Core, Gui, Widgets, Test; moc, uic, rcc
  fonts-dejavu-core           # a font for the window on a machine that has none
  help2man                    # dorvale-search's man page, made from its --help at build time
  libzip-dev                  # writing zip packages in tests and fuzz inputs
  zlib1g-dev libdeflate-dev   # zip members of OOXML and OpenDocument files: streamed (zlib), inflated whole (libdeflate)
  libexpat1-dev               # streaming the XML parts of office packages
  libgsf-1-dev                # writing OLE2 compound files (fuzz inputs)
  libuchardet-dev              # telling the legacy encoding of a text file that is not UTF-8
  nettle-dev                  # MD5, SHA-1, RC4: .xls workbooks under Excel's default password
  libpoppler-dev libpoppler-private-dev # PDF documents (.pdf), on the command line: Poppler and the headers of its core classes
  libsqlite3-dev              # dorvale-search's index (--index): SQLite with its FTS5 trigram filter
  libpq-dev                   # dorvale-search's index on a PostgreSQL server (--index=postgresql://...)
  libzstd-dev                 # compressing what the index stores (zstd)
  libjemalloc-dev             # the programs' memory allocator (faster keyword compiles, the window's readers)
  python3                     # the shell completions made at build time; test fixtures made at test time
  libarchive-dev              # archives and compressed files: zip, 7z, tar, gz, bz2, xz, zst, rar, cab, iso
  libgmime-3.0-dev            # mail: MIME messages (.eml) and mailboxes (.mbox)
  libpff-dev libbfio-dev      # Outlook data files (.pst, .ost); libpff's header includes libbfio's
)
# Only for the tests, the checks of CI and the fuzz targets.
test_packages=(
  desktop-file-utils          # desktop-file-validate: CI checks the installed menu entry
  postgresql                  # the server the index tests start in a folder of their own
  ripgrep                     # the glob test: rg takes the same files for each -g
  chromium                    # renders dorvale-search's HTML report in a test (headless)
  clang-14 libclang-rt-14-dev # the fuzz targets: clang with libFuzzer and its sanitizers
  p7zip-full genisoimage gcab libgsf-bin # making the 7z, iso, cab and .msg fixtures of the container tests
)
# The multi-literal searcher of the text reader: Hyperscan on x86-64,
# its portable fork Vectorscan elsewhere (same library, libhs).
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(libhyperscan-dev)
else
  packages+=(libvectorscan-dev)
fi

wanted=("${packages[@]}")
if [ "${1:-}" = --tests ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
