#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, installs the VST3 bundle where
# Linux hosts look for it (~/.vst3) and starts the Standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs" --target Quorvane_VST3 Quorvane_Standalone

bundle=build/Quorvane_artefacts/Release/VST3/Quorvane.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quorvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quorvane.vst3"

exec build/Quorvane_artefacts/Release/Standalone/Quorvane "$@"
