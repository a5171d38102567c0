#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit and integration tests
# (the real app under Xvfb), the game's logic tests and its self-test, the sanitizer build of the
# unit tests, a bounded fuzzing run and the format check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

echo "== format"
(cd "$root" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror)

echo "== build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOMELYN_WERROR=ON \
  >/dev/null
cmake --build "$root/build" -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build of the unit tests"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMELYN_SANITIZE=ON \
  -DPOMELYN_BENCH=OFF -DPOMELYN_WERROR=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs" --target unit_tests
"$root/build-asan/tests/unit_tests" --gtest_brief=1

echo "== fuzzing (bounded)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPOMELYN_FUZZ=ON -DPOMELYN_BENCH=OFF -DPOMELYN_WERROR=ON >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs" --target scheme_fuzz
(cd "$root/build-fuzz" && ctest -R fuzz --output-on-failure)

echo "== tests"
cd "$root/build"
ctest --output-on-failure -j1 --timeout 600

