#!/usr/bin/env bash
# Checks the package built by scripts/package.sh with lintian, Debian's
# package checker: no error and no warning may be left. A finding that is
# meant is overridden in packaging/lintian-overrides (installed as
# /usr/share/lintian/overrides/qrx-console), each with the reason above it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
deb=$(ls build-package/qrx-console_*.deb)
# Informational tags are shown, not failed on; --fail-on makes errors and
# warnings (overridden ones excepted) fail the check.
lintian --fail-on error,warning --display-info --show-overrides "$deb"
echo "lintian: no error or warning left in $deb"
