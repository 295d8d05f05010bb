#!/usr/bin/env bash
# CI, after the amd64 steps: cross-builds the arm64 package
# (scripts/package.sh --arch arm64), checks its metadata with dpkg-deb (and,
# when the amd64 package is there, that it holds the same files and draws the
# same lintian findings), and runs its arm64 programs under
# qemu-aarch64-static with the arm64 libraries from Debian's multiarch
# packages: qrx-poll reads qrx-modsim over a pseudo-terminal, tcp:// and
# mbtcp://, every reading checked against the simulator's frames
# (scripts/check-readings.py); qrx-console says its version, and its window
# (offscreen) polls its simulated line into a data log. Prints how long it
# took, the installs included.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
scripts/package.sh --arch arm64
deb=$(ls build-package-arm64/qrx-console_*_arm64.deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package-arm64/CMakeCache.txt)
fail() {
    echo "check-arm64: $*" >&2
    exit 1
}

# The metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qrx-console ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = arm64 ] || fail "Architecture: $(field Architecture)"
[ "$deb" = "build-package-arm64/qrx-console_${version}_arm64.deb" ] || fail "file name $deb"
# The dependencies are the packages of the arm64 libraries the programs link:
# each is installed here for arm64, and the main ones are there.
depends=$(field Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sort)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
    libqt6serialport6 libqt6charts6 libqt6svg6 libmosquitto1; do
    echo "$names" | grep -qx "$lib" || fail "Depends lacks $lib: $depends"
done
for name in $names; do
    arch=$(dpkg-query -W -f='${Architecture}' "$name:arm64" 2>/dev/null) || arch=none
    [ "$arch" = arm64 ] || fail "Depends names $name, which is no installed arm64 package"
done
# apt would install it as an arm64 package, every dependency met.
apt-get install --simulate --no-install-recommends "./$deb" 2>&1 | grep -q '^Inst qrx-console:arm64 ' ||
    fail "apt cannot install it: $(apt-get install --simulate --no-install-recommends "./$deb" 2>&1)"
# The files: those of the amd64 package when it was built, at least these.
dpkg-deb -c "$deb" | awk '{print $NF}' | sort >build-package-arm64/files.txt
for f in ./usr/bin/qrx-console ./usr/bin/qrx-poll ./usr/bin/qrx-modsim \
    ./usr/lib/aarch64-linux-gnu/qrx-console/qrx-poll-mqtt.so ./usr/share/man/man1/qrx-poll.1.gz \
    ./usr/share/applications/qrx-console.desktop \
    ./usr/lib/systemd/system/qrx-poll.service ./usr/share/man/man5/qrx-poll.conf.5.gz; do
    grep -qx "$f" build-package-arm64/files.txt || fail "the package lacks $f"
done
native=$(ls build-package/qrx-console_"${version}"_amd64.deb 2>/dev/null || true)
if [ -n "$native" ]; then
    # The same files, the private module in the other architecture's folder.
    dpkg-deb -c "$native" | awk '{print $NF}' | sed 's,/x86_64-linux-gnu/,/aarch64-linux-gnu/,' | sort |
        diff -u - build-package-arm64/files.txt || fail "its files differ from $native's"
fi
# lintian (scripts/lint-package.sh checks the amd64 package) finds in it just
# what it finds in the amd64 one: nothing that comes of the architecture.
if [ -n "$native" ] && command -v lintian >/dev/null; then
    findings() { lintian --fail-on none --display-info --show-overrides "$1" 2>/dev/null | sort; }
    diff -u <(findings "$native" | sed 's,/x86_64-linux-gnu/,/aarch64-linux-gnu/,') <(findings "$deb") ||
        fail "lintian finds otherwise in it than in $native"
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for f in usr/bin/qrx-console usr/bin/qrx-poll usr/bin/qrx-modsim \
    usr/lib/aarch64-linux-gnu/qrx-console/qrx-poll-mqtt.so; do
    readelf -h "$unpacked/$f" | grep -q 'Machine:.*AArch64' || fail "$f is not an arm64 program"
done
echo "package metadata in order: $deb"
echo "  Depends: $depends"

# The programs, run under emulation.
qemu=(qemu-aarch64-static -L /)
out=$("${qemu[@]}" "$unpacked/usr/bin/qrx-console" --version)
[ "$out" = "qrx-console $version" ] || fail "qrx-console --version: $out"
out=$("${qemu[@]}" "$unpacked/usr/bin/qrx-poll" --version)
[ "$out" = "qrx-poll $version" ] || fail "qrx-poll --version: $out"
python3 scripts/check-readings.py --bin "$unpacked/usr/bin" --emulator "${qemu[*]}"

# The console's window, offscreen, polling module 1 of its simulated line
# into a data log: the readings of its first seconds lie between each
# channel's starting temperature (180 + 15 * channel tenths) and the room's
# (250), give or take the simulator's noise.
log="$unpacked/console.DAT"
QT_QPA_PLATFORM=offscreen "${qemu[@]}" "$unpacked/usr/bin/qrx-console" \
    --port sim --address 1 --run --log "$log" >"$unpacked/console.out" 2>&1 &
console=$!
readings() {
    if [ -f "$log" ]; then grep -cE "^[0-9:]{8}( +-?[0-9]+){8} *"$'\r'"\$" "$log" || true; else echo 0; fi
}
for _ in $(seq 120); do
    [ "$(readings)" -ge 5 ] && break
    kill -0 "$console" 2>/dev/null || break
    sleep 0.5
done
kill "$console" 2>/dev/null || true
wait "$console" 2>/dev/null || true
[ "$(readings)" -ge 5 ] ||
    fail "the console logged $(readings) readings: $(cat "$unpacked/console.out" "$log" 2>/dev/null)"
tr -d '\r' <"$log" | awk '/^[0-9:]{8}( +-?[0-9]+){8} *$/ {
        for (c = 0; c < 8; ++c) {
            start = 180 + 15 * c
            low = (start < 250 ? start : 250) - 1
            high = (start > 250 ? start : 250) + 1
            v = $(c + 2) + 0
            if (v < low || v > high) { print "channel " c ": " v " outside " low ".." high; bad = 1 }
        }
    }
    END { exit bad }' || fail "the console's readings are not the simulated module's"
echo "the console polls its simulated line: $(readings) readings logged"
echo "arm64 package built and checked in $(($(date +%s) - started)) s"
