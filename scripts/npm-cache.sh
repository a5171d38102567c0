#!/usr/bin/env bash
# Fills an npm cache folder with exactly the packages of package-lock.json, for offline builds:
#   scripts/npm-cache.sh DIR        (with network, once)
#   cmake -S . -B build -DPOMELYN_NPM_CACHE=DIR   (later, offline)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CACHE_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
cache=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/package.json" "$root/package-lock.json" "$work/"
(cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error --cache="$cache")
echo "npm cache ready: $cache"
