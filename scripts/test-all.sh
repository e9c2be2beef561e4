#!/bin/sh
# Sets up the machine, then builds and tests every configuration: optimised,
# AddressSanitizer with UndefinedBehaviorSanitizer, 32-bit x86, and
# ThreadSanitizer over the threaded tests. Starts rpcbind for the tests that
# talk to it and stops it afterwards.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh

jobs=$(nproc)
rpcbind_pid=""
stop_rpcbind() { [ -z "$rpcbind_pid" ] || kill "$rpcbind_pid" 2>/dev/null || true; }
trap stop_rpcbind EXIT
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  rpcbind -f &
  rpcbind_pid=$!
  i=0
  until rpcinfo -p 127.0.0.1 >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 50 ] || { echo "rpcbind did not start"; exit 1; }
    sleep 0.1
  done
fi

build() { # name, build target, ctest arguments, cmake arguments...
  name=$1; target=$2; ctest_args=$3; shift 3
  echo "=== $name"
  cmake -S . -B "build/$name" -G Ninja "$@"
  cmake --build "build/$name" -j "$jobs" --target "$target"
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure $ctest_args
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1

build release all "" -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=ON
# The installed library serves an outside program.
rm -rf build/prefix build/consumer
cmake --install build/release --prefix "$PWD/build/prefix"
cmake -S tests/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/prefix"
cmake --build build/consumer
LD_LIBRARY_PATH="$PWD/build/prefix/lib" ./build/consumer/consumer

build asan all "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=address,undefined
build m32 all "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
  -DQX_GTEST_SOURCE_DIR=/usr/src/googletest
build tsan qx_threaded_tests "-L threaded" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=thread
# Decoders under libFuzzer with AddressSanitizer, each for a bounded time,
# starting from the seeds kept in fuzz/corpus/NAME (a crash or leak fails).
echo "=== fuzz"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_SANITIZE=address,undefined
cmake --build build/fuzz -j "$jobs" --target qx_fuzz
# As many targets at a time as there are processors; any failure fails the run.
ls build/fuzz/fuzz/*_fuzz | xargs -P "$jobs" -n 1 sh scripts/fuzz-one.sh
echo "=== all builds passed"
