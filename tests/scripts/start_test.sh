#!/usr/bin/env bash
# start_test.sh START_SCRIPT ACCOUNT_SERVICE (inside a desktop session: DISPLAY is a real Xvfb)
set -euo pipefail
start=$1
service=$2
scratch=$(mktemp -d /tmp/voxalune-start-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 20000))
while answers "$port"; do port=$((20000 + RANDOM % 20000)); done

# A build tree with the real service and a program that notes what it saw, then ends as told.
build=$scratch/build
mkdir -p "$build/src/account_server" "$build/src/main"
ln -s "$service" "$build/src/account_server/voxalune-account-service"
echo "VOXALUNE_API_BASE_URL:STRING=http://127.0.0.1:$port" >"$build/CMakeCache.txt"
cat >"$build/src/main/voxalune" <<PROGRAM
#!/usr/bin/env bash
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && echo answered >"$scratch/seen"
cat "\$XDG_DATA_HOME/com.voxalune.app/account-service/service.pid" >"$scratch/pid"
echo "args: \$*" >>"$scratch/seen"
exit \${PROGRAM_STATUS:-0}
PROGRAM
chmod +x "$build/src/main/voxalune"
export XDG_DATA_HOME=$scratch/data

for status in 0 3; do
  rm -f "$scratch/seen" "$scratch/pid"
  set +e
  PROGRAM_STATUS=$status BUILD_DIR=$build "$start" --flag >"$scratch/out" 2>&1
  got=$?
  set -e
  [ "$got" = "$status" ] || { cat "$scratch/out" >&2; fail "start.sh ended with $got for a program ending with $status"; }
  grep -qx answered "$scratch/seen" || fail "the service did not answer while the program ran"
  grep -qx "args: --flag" "$scratch/seen" || fail "the program did not get its arguments"
  grep -q "it stops when Voxalune ends" "$scratch/out" || fail "start.sh does not say when the service stops"
  grep -q "kill \$(cat $XDG_DATA_HOME/com.voxalune.app/account-service/service.pid)" "$scratch/out" ||
    fail "start.sh does not say how to stop the service"
  pid=$(cat "$scratch/pid")
  ! kill -0 "$pid" 2>/dev/null || { kill "$pid"; fail "the service outlived a program that ended with $status"; }
  ! answers "$port" || fail "the port still answers after the program ended with $status"
  [ ! -e "$XDG_DATA_HOME/com.voxalune.app/account-service/service.pid" ] || fail "the pid file stays"
done

# Without a display, or with one that no X server serves: a plain word, and nothing started.
for display in "" ":9876"; do
  set +e
  DISPLAY=$display BUILD_DIR=$build "$start" >"$scratch/out" 2>&1
  got=$?
  set -e
  [ "$got" = 1 ] || fail "start.sh ended with $got without a desktop (DISPLAY='$display')"
  grep -q "Voxalune needs an X11 desktop" "$scratch/out" || { cat "$scratch/out" >&2; fail "no word about the desktop"; }
  ! answers "$port" || fail "a service was started without a desktop"
done
echo "ok"
