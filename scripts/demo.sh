#!/bin/sh
# Sets up the machine, builds the library and its examples, and runs the echo
# example.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF
cmake --build build/demo --target echo_server echo_client
# The echo server in the background, one exchange by the client over TCP and
# over UDP, the server stopped (through rpcbind when it runs, else on a
# fixed loopback port).
sh examples/run_echo.sh build/demo/examples/echo_server build/demo/examples/echo_client
