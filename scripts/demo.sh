#!/bin/sh
# Sets up the machine, builds the library and runs the demo.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF
cmake --build build/demo --target qx_demo
./build/demo/examples/qx_demo
