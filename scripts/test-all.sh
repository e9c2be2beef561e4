#!/bin/sh
# Sets up the machine, then builds and tests every configuration: optimised,
# AddressSanitizer with UndefinedBehaviorSanitizer, 32-bit x86, and
# ThreadSanitizer over the threaded tests. The optimised build is also
# installed, used by outside programs and packaged for Debian (installed and
# removed again). Starts rpcbind for the tests that talk to it and stops it
# afterwards.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
echo "=== format"
sh scripts/check-format.sh

jobs=$(nproc)
rpcbind_pid=""
package_installed=""
cleanup() {
  [ -z "$package_installed" ] || purge_packages >/dev/null 2>&1 || true
  [ -z "$rpcbind_pid" ] || kill "$rpcbind_pid" 2>/dev/null || true
}
trap cleanup EXIT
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

# Outside programs against the library installed under a prefix: the
# consumer in C and in C++, found through the CMake package and through
# pkg-config, and the echo example built from the installed headers.
consumer() { # prefix, build directory
  rm -rf "$2"
  PKG_CONFIG_PATH="$1/lib/pkgconfig" cmake -S tests/consumer -B "$2" -G Ninja \
    -DCMAKE_PREFIX_PATH="$1"
  cmake --build "$2"
  for kind in c_cmake cxx_cmake c_pc cxx_pc; do "$2/consumer_$kind"; done
  sh examples/run_echo.sh "$2/echo_server" "$2/echo_client"
}

build release all "" -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=ON
echo "=== install"
rm -rf build/prefix
cmake --install build/release --prefix "$PWD/build/prefix"
# The installed tools find the library through their run path.
build/prefix/bin/qxrpcinfo --version
build/prefix/bin/qxconv --version
consumer "$PWD/build/prefix" build/consumer
# The examples of the tree, in a network of their own where no rpcbind
# answers: the fixed-port fallback; the server with one instance per thread
# on its shared port; and the one with four service loops on one instance.
unshare -n sh -c 'ip link set lo up &&
  sh examples/run_echo.sh build/release/examples/echo_server build/release/examples/echo_client &&
  sh examples/run_echo.sh build/release/examples/echo_threads_server build/release/examples/echo_client &&
  sh examples/run_echo.sh build/release/examples/echo_loops_server build/release/examples/echo_client'
echo "=== package"
# The Debian packages, built with Debian's flags and checked by lintian
# (scripts/package.sh); then installed, used from /usr and purged again:
# nothing of them stays. The same for the 32-bit library package.
purge_packages() {
  dpkg -P qxsupport-tools libqxsupport-dev libqxsupport1:amd64 libqxsupport1:i386
}
rm -rf build/package
sh scripts/package.sh amd64 build/package
# The library package runs no maintainer scripts (an ldconfig trigger
# instead), and its symbols file names exactly what the library exports.
lib_deb=$(ls build/package/libqxsupport1_*_amd64.deb)
rm -rf build/package/control build/package/root
dpkg-deb -e "$lib_deb" build/package/control
dpkg-deb -x "$lib_deb" build/package/root
[ ! -e build/package/control/postinst ] && [ ! -e build/package/control/postrm ]
grep -qx 'activate-noawait ldconfig' build/package/control/triggers
version=$(dpkg-deb -f "$lib_deb" Version)
(cd build/package && mkdir -p debian && : >debian/control &&
  dpkg-gensymbols -c4 -plibqxsupport1 -v"$version" \
    -Icontrol/symbols -eroot/usr/lib/x86_64-linux-gnu/libqxsupport.so.1.* -O/dev/null)
package_installed=1
dpkg -i build/package/*_amd64.deb
ldconfig -p | grep -q 'libqxsupport\.so\.1 (libc6,x86-64)'
consumer /usr build/consumer-usr
pkg-config --exists 'qxsupport >= 1'
qxrpcinfo --version
qxrpcinfo -p 127.0.0.1 | grep -q portmapper
printf 'abc\n' | qxconv -f EUC-JP -t Shift_JIS | grep -qx abc
for page in qxrpcinfo.1 qxconv.1 qxsupport.3; do
  man -w "${page%.*}" >/dev/null
  zcat "/usr/share/man/man${page##*.}/$page.gz" | groff -ww -man -z
done
dpkg -P qxsupport-tools libqxsupport-dev libqxsupport1
[ ! -e /usr/lib/x86_64-linux-gnu/libqxsupport.so.1 ] && [ ! -e /usr/include/qx ]
sh scripts/package.sh i386 build/package
dpkg -i build/package/libqxsupport1_*_i386.deb
ldconfig -p | grep -q 'libqxsupport\.so\.1 (libc6)'
# A 32-bit outside program: the headers of the tree, the packaged library.
gcc -m32 -std=c99 -Wall -Wextra -Werror -Iinclude -Irpc/include -Itext/include \
  -Icrypto/include -Ios/include tests/consumer/consumer.c \
  /usr/lib/i386-linux-gnu/libqxsupport.so.1 -o build/package/consumer_i386
build/package/consumer_i386
dpkg -P libqxsupport1:i386
[ ! -e /usr/lib/i386-linux-gnu/libqxsupport.so.1 ]
package_installed=""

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
