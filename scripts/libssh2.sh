#!/usr/bin/env bash
# Builds libssh2 for Linux (static, against the system's OpenSSL) into the cache that holds
# the Windows libraries, once, and prints its folder (include/, lib/). CMake runs it when it
# is not given -DZANTH_LIBSSH2=<folder>. See scripts/libssh2-lib.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh
. scripts/libssh2-lib.sh

install_missing dpkg-dev patch cmake ninja-build gcc libssl-dev >&2
openssl_version=$(dpkg-query -W -f='${Version}' libssl-dev)
libssh2_built "$(gcc -dumpmachine)" "openssl-$openssl_version"
