#!/bin/sh
# Builds the Debian packages of qxsupport into the directory DIR:
#   sh scripts/package.sh amd64 DIR   libqxsupport1, libqxsupport-dev and
#                                     qxsupport-tools for x86_64
#   sh scripts/package.sh i386 DIR    libqxsupport1 for 32-bit x86
# with Debian's build flags (hardening included), configured for /usr so that
# the library goes to the multiarch directory. QX_PACKAGE_MAINTAINER, when
# set, names the maintainer. Each package is then checked with lintian,
# whose errors fail the build.
set -eu
cd "$(dirname "$0")/.."
arch=$1
out=$2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The version text of the RPC runtime carries the build date and time
# (-Wdate-time would refuse it): they are the date of the last commit, so that
# a package is built alike each time.
cppflags=$(dpkg-buildflags --get CPPFLAGS | sed 's/-Wdate-time//')
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)
components="library;dev;tools"
libdir=lib/x86_64-linux-gnu
case $arch in
  amd64) ;;
  i386)
    cflags="$cflags -m32"
    cxxflags="$cxxflags -m32"
    libdir=lib/i386-linux-gnu
    components=library
    ;;
  *) echo "usage: $0 amd64|i386 DIR" >&2; exit 2 ;;
esac
dir=build/deb-$arch
set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR="$libdir" -DQX_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
if [ -n "${QX_PACKAGE_MAINTAINER:-}" ]; then
  set -- "$@" -DQX_PACKAGE_MAINTAINER="$QX_PACKAGE_MAINTAINER"
fi
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$dir" && cpack -G DEB -D CPACK_COMPONENTS_ALL="$components" -B "$out")
rm -rf "$out/_CPack_Packages"
for deb in "$out"/*_"$arch".deb; do
  echo "--- lintian $(basename "$deb")"
  lintian --fail-on error --display-info "$deb"
done
