#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests and the
# end-to-end runs need. Safe to run again: only missing packages are fetched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev llvm clang-format
  libboost-regex-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev libfontconfig-dev qt6-translations-l10n
  libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev libsqlite3-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  xvfb xauth x11-utils xdotool xclip wmctrl trayer openbox imagemagick
  procps psmisc iproute2 locales python3
  desktop-file-utils appstream dpkg-dev file lintian
  dbus dunst
  aria2 curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# A locale with a decimal comma, so the tests can show that reading numbers
# never depends on the process locale.
ensure_comma_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [[ $(id -u) -eq 0 ]]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
  fi
}

if ((${#missing[@]} == 0)); then
  ensure_comma_locale
  echo "setup: all packages present"
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_comma_locale
