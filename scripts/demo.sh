#!/bin/sh
# The run command: builds the client, starts the platform simulator, points a
# fresh settings file at it and runs the client under Wine. With DISPLAY set it
# appears on that display; otherwise it runs on a virtual display, saves
# screenshots to build/demo/ and stops by itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh" --target NimboPortico
fi

demo="$root/build/demo"
mkdir -p "$demo"
prefix="$demo/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix

if [ -z "${DISPLAY:-}" ] && [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    PORTICO_DEMO_INNER=1 exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi

# The platform simulator plays every host on one loopback port.
rm -f "$demo/port"
/usr/bin/python3 "$root/tools/platform-sim/sim.py" --port 0 --port-file "$demo/port" \
    --log "$demo/requests.jsonl" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -s "$demo/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
host="127.0.0.1:$(cat "$demo/port")"
echo "demo: platform simulator on http://$host/"

# A fresh data folder whose settings point every host at the simulator.
data="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Tovra游戏/dqv"
rm -rf "$data"
mkdir -p "$data"
printf '[Hosts]\r\nWebHost=%s\r\nLoginHost=%s\r\nGameHost=%s\r\nDownloadHost=%s\r\nStatHost=%s\r\nPresenceHost=%s\r\nWeChatHost=%s\r\n' \
    "$host" "$host" "$host" "$host" "$host" "$host" "$host" > "$data/Portico.ini"

client="$root/build/bin/NimboPortico.exe"
if [ -n "${PORTICO_DEMO_INNER:-}" ]; then
    # Virtual display: run for a while, take a screenshot every few seconds.
    wine "$client" "$@" &
    app=$!
    n=0
    while [ $n -lt "${PORTICO_DEMO_SECONDS:-30}" ]; do
        sleep 3; n=$((n + 3))
        import -window root "$demo/screen-$(printf %02d $n).png" 2>/dev/null || true
        kill -0 $app 2>/dev/null || break
    done
    kill $app 2>/dev/null || true
    echo "demo: screenshots in $demo"
else
    wine "$client" "$@"
fi
