#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit and integration tests
# (the real app under Xvfb), the game's logic tests and its self-test, the sanitizer build of the
# unit tests, a bounded fuzzing run and the format check; then builds the Debian package the way a
# distribution would, checks it with lintian and plays the self-test from the unpacked package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOMELYN_WERROR=ON \
  >/dev/null
echo "== format"
cmake --build "$root/build" --target format-check

echo "== build"
cmake --build "$root/build" -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build of the unit tests"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMELYN_SANITIZE=ON \
  -DPOMELYN_BENCH=OFF -DPOMELYN_WERROR=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs" --target unit_tests
"$root/build-asan/tests/unit_tests" --gtest_brief=1

echo "== fuzzing (bounded)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPOMELYN_FUZZ=ON -DPOMELYN_BENCH=OFF -DPOMELYN_WERROR=ON >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs" --target scheme_fuzz store_key_fuzz dispatch_fuzz
(cd "$root/build-fuzz" && ctest -R fuzz --output-on-failure)

echo "== tests"
cd "$root/build"
ctest --output-on-failure -j1 --timeout 600

echo "== package: a Release build with the distribution's flags, npm packages from the cache only"
# The build above filled npm's cache, so this one proves the offline path too. Warnings stop it
# as well: -O3 and the hardening flags bring warnings of their own (GCC 12's -Wrestrict).
pkg="$root/build-pkg"
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  cmake -S "$root" -B "$pkg" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOMELYN_TESTS=OFF \
    -DPOMELYN_BENCH=OFF -DPOMELYN_WERROR=ON -DPOMELYN_NPM_CACHE="$(npm config get cache)" >/dev/null
)
cmake --build "$pkg" -j"$jobs"
rm -f "$pkg"/*.deb
(cd "$pkg" && cpack -G DEB)
deb=$(echo "$pkg"/pomelyn_*.deb)
lintian --fail-on error "$deb"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$root/tests/game_selftest.sh" "$unpacked/usr/bin/pomelyn" "$pkg/selftest-output"
echo "package: $deb"
