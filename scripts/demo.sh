#!/bin/sh
# The run command: builds the client, starts the platform simulator, points a
# fresh settings file at it and runs the client under Wine. It then walks
# through every screen the way the platform's programs can from outside (the
# messages any sender may post) and with the pointer, and saves one screenshot
# of each state to build/demo/. With DISPLAY set it appears on that display and
# stays there for the user to try; otherwise it runs on a virtual display and
# ends by itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    "$root/scripts/build.sh" --target NimboPortico poster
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
poster() { wine "$root/build/bin/poster.exe" "$@"; }
shot() {
    import -window root "$demo/$1.png"
    echo "demo: $1.png"
}
# Window messages of the client (the values its windows answer to).
WM_CLOSE=16 WM_LBUTTONUP=514 WM_RBUTTONUP=517
WM_OPEN_GAME_FORM=1224 WM_CLOSE_CLIENT=1225 WM_TRAY_NOTIFY=1228 WM_OPEN_QQ_LOGIN_FORM=1231
TRAY_ICON=156

rm -f "$demo"/*.png
wine "$client" "$@" &
app=$!

poster wait login 60000 >/dev/null || { echo "demo: the login screen did not come up" >&2; exit 1; }
# The screen is up at once, with the waiting text where the page will be.
shot login-waiting
# Under Wine the login page never shows: the login screen turns to its retry text.
sleep 3
shot login-retry

# The account popups, as the login page opens them: QQ, QQ or Weibo, WeChat.
for popup in 2:qq 0:qq-weibo 1:wechat; do
    poster post login $WM_OPEN_QQ_LOGIN_FORM 0 "${popup%%:*}"
    sleep 1.5
    poster wait popup >/dev/null && shot "popup-${popup#*:}"
done
poster post popup $WM_CLOSE
poster gone popup || true

# The game window: maximised to the work area, then restored by a double click
# on its title bar.
poster post login $WM_OPEN_GAME_FORM
set -- $(poster wait game | tr -d "\r")
sleep 1.5
shot game-maximised
xdotool mousemove $(($1 + 600)) $(($2 + 13)) click --repeat 2 --delay 100 1
sleep 1.5
set -- $(poster wait game | tr -d "\r")
shot game-restored

# The settings menu under its button (the fifth from the right of the title bar).
xdotool mousemove $(($1 + $3 - 149)) $(($2 + 14)) click 1
poster menu && { sleep 0.5; shot game-settings-menu; }
xdotool key Escape
sleep 0.5

# To the tray, and the tray menu as the shell opens it on a right click.
xdotool mousemove $(($1 + $3 - 96)) $(($2 + 14)) click 1
poster gone game
xdotool mousemove 1300 800
poster post game $WM_TRAY_NOTIFY $TRAY_ICON $WM_RBUTTONUP
poster menu && { sleep 0.5; shot tray-menu; }
# Its first item, "打开", brings the game window back.
xdotool mousemove 1315 808 click 1
poster wait game 5000 >/dev/null || poster post game $WM_TRAY_NOTIFY $TRAY_ICON $WM_LBUTTONUP
poster wait game >/dev/null

echo "demo: screenshots in $demo"
if [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    echo "demo: the client stays open; close it to end the demo"
    wait $app
    exit 0
fi
poster post login $WM_CLOSE_CLIENT
i=0
while kill -0 $app 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $app 2>/dev/null; then
    kill $app
    echo "demo: the client did not end when asked to" >&2
    exit 1
fi
