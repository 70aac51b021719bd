#!/usr/bin/env bash
# Installs what the project needs to build and test. Safe to run again: it installs only
# the packages that are missing.
set -euo pipefail
. "$(dirname "$0")/packages-lib.sh"

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libpoco-dev libssl-dev openssl
  python3 python3-pyftpdlib python3-openssl vsftpd
  openssh-server openssh-client patch
  chromium fonts-dejavu-core
  dpkg-dev file help2man lintian
)

install_missing "${packages[@]}"
