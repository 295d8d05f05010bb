#!/usr/bin/env bash
# Installs the package built by scripts/package.sh with apt, checks that the
# programs, the manual pages and the desktop entry are in order, and removes
# it again, checking that nothing is left behind. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build-package/qrx-console_*.deb)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "./$deb" >/dev/null
files=$(dpkg -L qrx-console)
qrx-console --version
qrx-poll --help >/dev/null
qrx-modsim --version
man -w qrx-poll
man -w qrx-console
man -w qrx-modsim
man -w 5 qrx-poll.conf
desktop-file-validate /usr/share/applications/qrx-console.desktop
test -f /usr/share/icons/hicolor/scalable/apps/qrx-console.svg
test -f /usr/lib/systemd/system/qrx-poll.service
test -f /usr/lib/systemd/system/qrx-poll@.service
test -f /usr/share/doc/qrx-console/examples/qrx-poll.conf
# The example configuration is valid: qrx-poll gets past it to the port
# (exit code 1 without the adapter), never a configuration error (2). Its
# logs are in the service's state folder, which only the service has: here
# they go to a folder of the check's own.
rc=0
logs=$(mktemp -d)
qrx-poll --config /usr/share/doc/qrx-console/examples/qrx-poll.conf --duration 1 \
    --log "$logs/plant.DAT" --events "$logs/events.csv" --instance qrx-package-check \
    >/dev/null 2>&1 || rc=$?
rm -rf "$logs"
test "$rc" -ne 2
# What Debian wants beside the files: the copyright, the changelog and the
# manual pages compressed, lintian's overrides where lintian looks for them.
test -f /usr/share/doc/qrx-console/copyright
zcat /usr/share/doc/qrx-console/changelog.gz | head -1 | grep -q "^qrx-console ("
for page in qrx-console qrx-poll qrx-modsim; do
    test -f "/usr/share/man/man1/$page.1.gz"
done
test -f /usr/share/man/man5/qrx-poll.conf.5.gz
test -f /usr/share/lintian/overrides/qrx-console
# The units, as installed, name the installed poller and its manual pages,
# and are rated 2.5 or better.
if command -v systemd-analyze >/dev/null; then
    for unit in qrx-poll.service qrx-poll@.service; do
        systemd-analyze verify "/usr/lib/systemd/system/$unit"
        systemd-analyze security --offline=true --threshold=25 "/usr/lib/systemd/system/$unit" \
            | tail -1
    done
fi
$sudo apt-get purge -y -qq qrx-console >/dev/null
left=""
for f in $files; do
    if [ -f "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
done
if [ -n "$left" ]; then
    echo "left behind after removal:$left" >&2
    exit 1
fi
echo "package installs, works and removes cleanly: $deb"
