#!/bin/sh
# Sets up the machine, builds the library, its examples and tools, runs the
# echo example and shows the tools at work.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF
cmake --build build/demo --target echo_server echo_client qxrpcinfo qxconv
# The echo server in the background, one exchange by the client over TCP and
# over UDP, the server stopped (through rpcbind when it runs, else on a
# fixed loopback port).
echo "=== echo example"
sh examples/run_echo.sh build/demo/examples/echo_server build/demo/examples/echo_client
tools=build/demo/tools
echo "=== qxrpcinfo -p 127.0.0.1"
"$tools/qxrpcinfo" -p 127.0.0.1 || echo "(no rpcbind answers on 127.0.0.1)"
echo "=== qxconv: Japanese text in Shift_JIS (日本語のテキスト)"
sjis='\223\372\226\173\214\352\202\314\203\145\203\114\203\130\203\147'
printf "detected: "
printf "$sjis" | "$tools/qxconv" --detect
printf "as EUC-JP:    "
printf "$sjis" | "$tools/qxconv" -f Shift_JIS -t EUC-JP | od -An -tx1
printf "as a mail subject: "
printf "$sjis" | "$tools/qxconv" --mime-subject -f Shift_JIS
echo
