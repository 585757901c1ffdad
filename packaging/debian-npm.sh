#!/usr/bin/env bash
# Installs the page's test packages as packaging/release.sh does, but with
# the nodejs and npm of a stock Debian 12, whatever this machine's are: a
# minimal bookworm made by debootstrap in a temporary folder, its nodejs and
# npm, `npm ci` there on a copy of web/package.json and web/package-lock.json
# (or of FOLDER's), and puppeteer-core and axe-core loaded by that node. A
# newer npm hides a lock that Debian 12's cannot read: its npm 9.2.0 fails on
# overrides of a dependency asked for by a tag, such as Lighthouse's trace
# engine has (web/bench/ holds Lighthouse apart for that). As root, with
# debootstrap; CI runs it.
#
#   packaging/debian-npm.sh [FOLDER]
set -euo pipefail
web=$(realpath -- "${1:-$(dirname "$0")/../web}")

if ((EUID != 0)); then
  echo "debian-npm: run as root: debootstrap and chroot need it" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "debian-npm: needs debootstrap (packaging/debian-packages)" >&2
  exit 1
fi
root=$(mktemp -d)
# Its / as a system's is, which apt's own user must read.
chmod 755 "$root"
# The mounts undone before the folder goes; rm crosses into none left.
cleanup() {
  local mount
  for mount in "$root/dev" "$root/proc"; do
    if mountpoint -q "$mount"; then umount "$mount"; fi
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" >/dev/null
mount --bind /proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" apt-get update -qq
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq \
  -o Dpkg::Use-Pty=0 --no-install-recommends nodejs npm ca-certificates \
  >/dev/null
# Node there trusts what Node here is told to (a proxy on the way to the
# registry may need it), from the path the environment names, put there
# after the packages so that none of theirs replaces it.
if [[ -n ${NODE_EXTRA_CA_CERTS-} ]]; then
  install -D -m 644 "$NODE_EXTRA_CA_CERTS" "$root$NODE_EXTRA_CA_CERTS"
fi
versions="Debian 12's node $(chroot "$root" node --version), npm $(chroot "$root" npm --version)"

mkdir "$root/web"
cp "$web/package.json" "$web/package-lock.json" "$root/web"
if ! chroot "$root" env -C /web npm ci --ignore-scripts --no-audit --no-fund; then
  # npm ci says only that it found no lock; its log says why it read none.
  grep -h -e 'loadVirtual [^ ]' -e 'loadVirtual .*/arborist/' \
    "$root"/root/.npm/_logs/*.log | head -n 2 >&2 || true
  echo "debian-npm: npm ci fails on $web/package-lock.json with $versions" >&2
  exit 1
fi
if ! chroot "$root" env -C /web node -e \
  'Promise.all([import("puppeteer-core"), import("axe-core")])'; then
  echo "debian-npm: puppeteer-core or axe-core does not load with $versions" >&2
  exit 1
fi
echo "debian-npm: the packages of $web install and load with $versions"
