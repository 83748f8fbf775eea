#!/usr/bin/env bash
# The remote path of scripts/batch.py, checked against an sshd of its own on
# the loopback address: a host key and a login key made for the check, a
# port of its own, its own configuration in a temporary folder; the
# machine's ssh configuration is not touched. The batch sends every folder
# to "the other host" (--transfer) and brings it back, and once more with
# the folders read in place (as on a shared file system); both summaries
# must show every folder fitted with the G2 of a local batch.
# Usage: scripts/batch_remote_check.sh [RPSE] [PORT]   (needs openssh-server, parallel, rsync)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rpse="$(realpath "${1:-$root/build/rpse}")"
port="${2:-22522}"
sshd="$(command -v sshd || echo /usr/sbin/sshd)"
[ -x "$sshd" ] || { echo "batch_remote_check: sshd is needed (Debian's openssh-server)"; exit 1; }
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/login_key"
cp "$work/login_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
cat > "$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $work/sshd.pid
CONFIG
mkdir -p /run/sshd 2>/dev/null || true
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
pid=$!
login="ssh -p $port -i $work/login_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR $(id -un)@127.0.0.1"
for _ in $(seq 50); do
  if $login true 2>/dev/null; then break; fi
  sleep 0.1
done
$login true || { echo "batch_remote_check: the sshd did not start:"; cat "$work/sshd.log"; exit 1; }
# The remote shell finds the program and GNU parallel on its PATH.
printf '2/%s\n' "$login" > "$work/hosts"

# A few small cases, one of them broken, one with an awkward name.
mkdir "$work/cases"
for k in 1 2 3 4 5; do
  python3 - "$work/t$k.csv" "$k" <<'PY'
import random, sys
rng = random.Random(int(sys.argv[2]))
rows = ["a,b,c"]
for _ in range(60):
    ill = rng.random() < 0.4
    up, far = (0.8, 0.5) if ill else (0.15, 0.05)
    rows.append(",".join(str(1 + (rng.random() < up) + (rng.random() < far)) for _ in range(3)))
open(sys.argv[1], "w").write("\n".join(rows) + "\n")
PY
  "$rpse" import "$work/t$k.csv" -C "$work/cases/site $k" 2>/dev/null
done
mv "$work/cases/site 5" "$work/cases/-it's \$(here)"
mkdir "$work/cases/broken"; echo "title only" > "$work/cases/broken/INPUT.RPS"

python3 "$root/scripts/batch.py" --rpse "$rpse" --summary "$work/local.csv" "$work/cases" || true
status=0
for how in transfer shared; do
  extra=(); [ "$how" = transfer ] && extra=(--transfer)
  rm -f "$work"/cases/*/OUTPUT.RPS
  python3 "$root/scripts/batch.py" --rpse "$rpse" --sshloginfile "$work/hosts" "${extra[@]}" \
    --summary "$work/$how.csv" "$work/cases" || true
  python3 - "$work/local.csv" "$work/$how.csv" "$work/cases" "$how" <<'PY' || status=1
import csv, os, sys
local = {r["folder"]: r for r in csv.DictReader(open(sys.argv[1]))}
remote = {r["folder"]: r for r in csv.DictReader(open(sys.argv[2]))}
bad = []
if sorted(local) != sorted(remote): bad.append(f"folders {sorted(remote)}")
for name, r in remote.items():
    if "127.0.0.1" not in r["host"]: bad.append(f"{name}: fitted on {r['host']!r}")
    if r["exit_status"] != local[name]["exit_status"] or r["g2"] != local[name]["g2"]:
        bad.append(f"{name}: {r['exit_status']} {r['g2']} against {local[name]['exit_status']} {local[name]['g2']}")
    if r["exit_status"] == "0" and not os.path.exists(os.path.join(sys.argv[3], name, "OUTPUT.RPS")):
        bad.append(f"{name}: OUTPUT.RPS did not come back")
if remote.get("broken", {}).get("exit_status") != "1": bad.append("the broken folder is not reported")
print(f"{sys.argv[4]}: " + ("every folder as in the local batch" if not bad else "; ".join(bad)))
sys.exit(1 if bad else 0)
PY
done
exit $status
