#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# programs need. Safe to run again: apt-get skips what is already there.
# Run it as it is: root installs directly, any other user through sudo (asked only when
# something is missing).
set -euo pipefail

packages=(
  # toolchain (Python writes the table of HTML's named references at build time)
  build-essential cmake ninja-build pkg-config git python3
  # Qt 6 (Charts' CMake package needs the OpenGL development files)
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  # Qt's own texts (the buttons of message boxes, the print dialog) in the user's language
  qt6-translations-l10n
  # calendar files
  libical-dev
  # text comparison as the server database compares it (cube members)
  libicu-dev
  # reports database: embedded file database and server
  sqlite3 libsqlite3-dev postgresql postgresql-client libpq-dev
  # certificates for the tests of secure connections
  openssl
  unixodbc-dev
  # pictures
  libgif-dev
  # reading another program's clipboard over a connection of its own to the X server
  libxcb1-dev
  # the locales the tests run in besides C (de_DE's decimal comma, sv_SE, ja_JP's year-first
  # dates, ...): every glibc locale, ready without locale-gen
  locales-all
  # tests and benchmarks (pdftotext reads printouts back); clang and its runtime for the
  # fuzz target (scripts/fuzz-ical.sh)
  googletest libgtest-dev libgmock-dev libbenchmark-dev poppler-utils clang libclang-rt-14-dev
  # looking at windows and sending them real input (the X test extension), reference tools
  # for the benchmarks
  xvfb xdotool libxtst-dev imagemagick khal procps
  # a CalDAV server and a sync tool for the calendar's sync test; curl makes its calendar
  radicale vdirsyncer curl
  # desktop handlers used by the shell stand-in
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing them needs root, and sudo is not installed: run this script as root" >&2
    exit 1
  fi
  as_root=(sudo)
fi
# sudo passes no environment on, so the frontend is set on the command itself
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" update -qq || echo "install-deps: apt-get update failed, trying the cached package lists" >&2
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
