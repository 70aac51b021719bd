#!/usr/bin/env bash
# Makes the local user that the SFTP tests log in as (zanth-sftp), once: a password and an
# ed25519 key made on this machine (also a copy of the key under a passphrase), in a folder
# only root reads. Nothing of it is in the repository. Needs root; does nothing without it.
#   /var/lib/zanth-test/sftp/password, id_ed25519, id_ed25519_protected, passphrase,
#   authorized_keys
set -euo pipefail

user=zanth-sftp
state=/var/lib/zanth-test/sftp
[ "$(id -u)" -eq 0 ] || { echo "sftp-test-user: not root, no SFTP test user made" >&2; exit 0; }

id "$user" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$user"
mkdir -p "$state" /run/sshd
chmod 0755 "$state"
if [ ! -s "$state/password" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '\n' > "$state/password")
  echo "$user:$(cat "$state/password")" | chpasswd
fi
if [ ! -s "$state/id_ed25519" ]; then
  rm -f "$state"/id_ed25519*
  ssh-keygen -q -t ed25519 -N "" -C "$user test key" -f "$state/id_ed25519"
  (umask 077; head -c 12 /dev/urandom | base64 | tr -d '\n' > "$state/passphrase")
  cp "$state/id_ed25519" "$state/id_ed25519_protected"
  ssh-keygen -q -p -N "$(cat "$state/passphrase")" -f "$state/id_ed25519_protected" >/dev/null
fi
install -m 0644 "$state/id_ed25519.pub" "$state/authorized_keys"
