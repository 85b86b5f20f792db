#!/usr/bin/env bash
# Installs what is missing, builds the release flavour and starts the route finder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIQ_TESTS=OFF -DLUMIQ_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target Subway
exec "$build/app/Subway" "$@"
