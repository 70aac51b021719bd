#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in the prefix of WINEPREFIX (default: a prefix
# beside the Windows build).
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build-windows/wineprefix}
exec wine "$@"
