#!/usr/bin/env bash
# Installs what the project needs to build and test. Safe to run again: it installs only
# the packages that are missing.
set -euo pipefail
. "$(dirname "$0")/packages-lib.sh"

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libssl-dev openssl
  python3 python3-pyftpdlib python3-openssl python3-paramiko vsftpd
  openssh-server openssh-client patch
  microsocks tinyproxy
  chromium fonts-dejavu-core
  dpkg-dev file help2man lintian
)

install_missing "${packages[@]}"

# proftpd, for the tests that start one of their own on a loopback port. Debian's
# proftpd-core conflicts with vsftpd (both are an ftp-server), so its package is unpacked, not
# installed, into a cache outside the work tree keyed by its version (its libraries installed
# as usual): no system service is ever set up for it.
proftpd_cache=${XDG_CACHE_HOME:-$HOME/.cache}/zanth-proftpd
proftpd_version=$(apt-cache policy proftpd-core 2>/dev/null | awk '/Candidate:/ {print $2}')
if [ -z "$proftpd_version" ] || [ "$proftpd_version" = "(none)" ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  proftpd_version=$(apt-cache policy proftpd-core | awk '/Candidate:/ {print $2}')
fi
if [ ! -x "$proftpd_cache/$proftpd_version/usr/sbin/proftpd" ]; then
  mapfile -t proftpd_libraries < <(apt-cache depends proftpd-core | awk '$1 == "Depends:" && $2 ~ /^lib/ {print $2}')
  install_missing "${proftpd_libraries[@]}"
  download=$(mktemp -d)
  chmod 755 "$download"  # apt fetches as its own user
  (cd "$download" && apt-get download -qq proftpd-core)
  mkdir -p "$proftpd_cache"
  dpkg-deb -x "$download"/proftpd-core_*.deb "$proftpd_cache/$proftpd_version"
  rm -rf "$download"
fi
ln -sfn "$proftpd_version" "$proftpd_cache/current"
