#!/usr/bin/env bash
# A batch spread over shards by a real job runner, offline: GNU parallel runs
# the shards of a batch on local slots ("local"), or on two hosts over ssh
# ("ssh": two names for this machine, served by an sshd of the check's own on
# a free port of the loopback, as another user could run it). The files of
# the shards must equal those of the batch run whole, byte for byte, and each
# shard's manifest must list its own files.
#
# Usage: job_runners_check.sh local|ssh KALVERO_RENDER
# Exits 0 when the files agree, 1 when not, 77 (skipped, with the reason)
# where the runner cannot be had.
set -euo pipefail
mode=$1
render=$2

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v parallel >/dev/null || ! parallel --version 2>/dev/null | grep -q "GNU parallel"; then
  skip "GNU parallel is not installed (Debian: parallel)"
fi

scratch=$(mktemp -d)
sshd_pid=""
cleanup() {
  if [[ -n "$sshd_pid" ]]; then kill "$sshd_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

# 61 lines, one of them blank, over 7 shards: shards of 8 and 9 lines.
for i in $(seq 1 61); do
  if ((i == 30)); then echo; else echo "Guest $i"; fi
done >names.txt
look=(--quiet --noise 40 --seed 5 --shadow --text-file names.txt)
"$render" "${look[@]}" -o 'whole/{n}-{text}.png'

runner=(parallel --will-cite --halt now,fail=1)
if [[ "$mode" == ssh ]]; then
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  [[ -x "$sshd" ]] || skip "openssh-server is not installed (no sshd)"
  command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || skip "openssh-client is not installed"
  if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then
    skip "sshd started by root wants its privilege separation folder /run/sshd, which only the system's ssh" \
      "service makes; run the tests as another user, or start the service once"
  fi
  ssh-keygen -q -t ed25519 -N '' -f host_key
  ssh-keygen -q -t ed25519 -N '' -f user_key
  cp user_key.pub authorized_keys
  chmod 600 authorized_keys
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >sshd_config <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $scratch/host_key
PidFile $scratch/sshd.pid
AuthorizedKeysFile $scratch/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
EOF
  cat >ssh_config <<EOF
Host host-a host-b
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $scratch/user_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
EOF
  "$sshd" -f "$scratch/sshd_config" -D -e 2>sshd.log &
  sshd_pid=$!
  for _ in $(seq 100); do
    if ssh -F ssh_config host-a true 2>/dev/null; then break; fi
    kill -0 "$sshd_pid" 2>/dev/null || skip "sshd does not start here: $(tail -n 1 sshd.log)"
    sleep 0.1
  done
  ssh -F ssh_config host-a true || skip "no login through the check's own sshd: $(tail -n 1 sshd.log)"
  # Two hosts of two slots each, sharing this folder as a cluster shares a
  # network file system.
  runner+=(--ssh "ssh -F $scratch/ssh_config" --sshlogin 2/host-a,2/host-b --workdir "$scratch")
else
  runner+=(-j 4)
fi

"${runner[@]}" --joblog jobs.log "$render" "${look[@]}" -o "'shards/{n}-{text}.png'" \
  --shard-index {} --shard-count 7 --manifest "'manifest-{}.jsonl'" ::: 0 1 2 3 4 5 6

diff -r whole shards || fail "the shards' files differ from the whole batch's"
listed=$(cat manifest-*.jsonl | wc -l)
[[ "$listed" -eq 60 ]] || fail "the manifests list $listed files, not 60"
# Each listed file is there with its digest.
cat manifest-*.jsonl | python3 -c '
import hashlib, json, sys
for line in sys.stdin:
    entry = json.loads(line)
    with open(entry["file"], "rb") as f:
        data = f.read()
    assert len(data) == entry["bytes"] and hashlib.sha256(data).hexdigest() == entry["sha256"], entry
' || fail "a manifest lists a file that is not as it says"
if [[ "$mode" == ssh ]]; then
  hosts=$(awk 'NR > 1 { print $2 }' jobs.log | sort -u | tr '\n' ' ')
  [[ "$hosts" == "host-a host-b " ]] || fail "the shards ran on $hosts, not on both hosts"
fi
echo "ok: 7 shards through GNU parallel ($mode) give the whole batch's 60 files"
