#!/usr/bin/env bash
# Installs what is missing, builds Kel and starts it with any arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/kel "$@"
