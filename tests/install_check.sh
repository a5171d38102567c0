#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives the installed layout, and the desktop then offers
# Pomelyn for images ("Open With") and lists it among the applications.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/pomelyn share/pomelyn/bundle.ini share/pomelyn/web/index.html \
         share/pomelyn/web/js/selftest.js share/pomelyn/web/lib/three.module.js \
         share/pomelyn/web/lib/LICENSE share/applications/app.pomelyn.Pomelyn.desktop \
         share/icons/hicolor/scalable/apps/app.pomelyn.Pomelyn.svg \
         share/metainfo/app.pomelyn.Pomelyn.metainfo.xml share/man/man1/pomelyn.1.gz \
         share/locale/de/LC_MESSAGES/pomelyn.mo \
         share/doc/pomelyn/copyright share/doc/pomelyn/changelog.gz; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
ls "$prefix"/share/pomelyn/web/fonts/*.woff2 "$prefix"/share/pomelyn/web/fonts/*LICENSE* >/dev/null

export PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_DATA_HOME="$prefix/empty-data" XDG_CONFIG_HOME="$prefix/empty-config"
for type in image/png image/jpeg; do
  # Read the whole answer first: grep -q stops at the first match, and under pipefail the
  # writer's SIGPIPE would fail the check even though Pomelyn is offered.
  offered=$(gio mime "$type")
  grep -q "app.pomelyn.Pomelyn.desktop" <<<"$offered" ||
    { echo "Pomelyn is not offered for $type"; echo "$offered"; exit 1; }
done
gio info "$prefix/share/applications/app.pomelyn.Pomelyn.desktop" >/dev/null
echo "installed layout and Open With: fine"
