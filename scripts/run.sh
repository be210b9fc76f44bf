#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Sorvin and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
as_root bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target sorvin
exec build/default/src/ui/qt/sorvin "$@"
