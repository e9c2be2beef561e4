#!/bin/sh
# Installs what the builds and tests need on a Debian 12 machine (as root).
set -eu
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build clang libgtest-dev libbenchmark-dev libssl-dev \
  g++-multilib libssl-dev:i386 rpcbind iproute2 util-linux \
  openssl locales libpython3.11-testsuite libxml2-utils python3 \
  pkg-config dpkg-dev clang-format-14 \
  lintian man-db groff-base file libstdc++6:i386
