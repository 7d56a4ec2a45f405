#!/bin/sh
# The run command: builds the client, starts the platform simulator, points a
# fresh settings file at it and runs the client under Wine. It then walks
# through every screen the way the platform's programs can from outside (the
# messages any sender may post) and with the pointer, and saves one screenshot
# of each state to build/demo/, each checked for what its name promises. With
# DISPLAY set it appears on that display and stays there for the user to try;
# otherwise it runs on a virtual display and ends by itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/one-at-a-time.sh"
if [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    hold_checkout demo.sh
    "$root/scripts/setup.sh"
    [ -z "${DISPLAY:-}" ] || require_display demo.sh
    "$root/scripts/build.sh" --target NimboPortico poster
fi

# PORTICO_DEMO_DPI shows every screen at that DPI (96 is 100 %, 144 is 150 %):
# the screenshots go to build/demo/dpi-N/, on a virtual display as much larger.
dpi=${PORTICO_DEMO_DPI:-96}
case $dpi in
    ''|*[!0-9]*) echo "demo: PORTICO_DEMO_DPI is a number of dots per inch, such as 144" >&2; exit 2 ;;
esac
[ "$dpi" -ge 96 ] && [ "$dpi" -le 480 ] || { echo "demo: PORTICO_DEMO_DPI goes from 96 to 480" >&2; exit 2; }
# A length of the 96-DPI layout at the demo's DPI, rounded half up as the client rounds it.
px() { echo $((($1 * dpi + 48) / 96)); }
demo="$root/build/demo"
shots="$demo"
[ "$dpi" -eq 96 ] || shots="$demo/dpi-$dpi"
mkdir -p "$shots"
prefix="$demo/wineprefix"
. "$root/scripts/wine-env.sh"
make_prefix

if [ -z "${DISPLAY:-}" ] && [ -z "${PORTICO_DEMO_INNER:-}" ]; then
    PORTICO_DEMO_INNER=1 exec xvfb-run -a -s "-screen 0 $(px 1600)x$(px 900)x24" "$0" "$@"
fi

# Wine reads the screen's DPI from the user's LogPixels when a program starts;
# on the display, since the first program of a session starts Wine's desktop there.
if [ "$dpi" -eq 96 ]; then
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 9>&- || true
else
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 9>&-
fi

fail() {
    echo "demo: $*" >&2
    exit 1
}

# The platform simulator plays every host on one loopback port. It holds the
# login page's answer for a while: under Wine the page fails as soon as its
# answer is in, which would take the waiting text away before it was seen.
# What may outlive this script leaves the checkout's lock (descriptor 9) behind.
rm -f "$demo/port"
/usr/bin/python3 "$root/tools/platform-sim/sim.py" --port 0 --port-file "$demo/port" \
    --log "$demo/requests.jsonl" --fault /dqv/wd/index.html=delay/5000 >/dev/null 9>&- &
sim=$!
trap 'kill $sim 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
# A trap alone would run and let the demo carry on.
trap 'exit 1' INT TERM
i=0
while [ ! -s "$demo/port" ] && kill -0 $sim 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$demo/port" ] || fail "the platform simulator did not start"
host="127.0.0.1:$(cat "$demo/port")"
echo "demo: platform simulator on http://$host/"

# A fresh data folder whose settings point every host at the simulator.
data="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Tovra游戏/dqv"
rm -rf "$data"
mkdir -p "$data"
printf '[Hosts]\r\nWebHost=%s\r\nLoginHost=%s\r\nGameHost=%s\r\nDownloadHost=%s\r\nStatHost=%s\r\nPresenceHost=%s\r\nWeChatHost=%s\r\n' \
    "$host" "$host" "$host" "$host" "$host" "$host" "$host" > "$data/Portico.ini"

client="$root/build/bin/NimboPortico.exe"
# Wine programs leave the lock too: the first one starts the wine server.
poster() { wine "$root/build/bin/poster.exe" "$@" 9>&-; }
# What the poster prints (a rectangle "x y w h", a size "w h"), as a line of Unix text.
ask() { poster "$@" | tr -d '\r'; }
# Window messages of the client (the values its windows answer to).
WM_CLOSE=16 WM_RBUTTONUP=517
WM_OPEN_GAME_FORM=1224 WM_CLOSE_CLIENT=1225 WM_TRAY_NOTIFY=1228 WM_OPEN_QQ_LOGIN_FORM=1231
TRAY_ICON=156

# Screenshots until one passes CHECK (which looks at $png), for up to about 15 s;
# otherwise the demo fails, and the last one stays there to be looked at.
shot() {
    name=$1 promise=$2
    shift 2
    png="$shots/$name.png"
    tries=0
    until import -window root "$png" && "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 30 ] || fail "$name.png does not show $promise"
        sleep 0.2
    done
    echo "demo: $name.png"
}
# Yellow text as wide as WIDTH (give or take its glyphs' edges) in the screen
# rectangle X Y W H of $png. The client draws its status and titles in yellow.
shows_text() {
    box=$(convert "$png" -crop "${3}x${4}+$1+$2" +repage -fuzz 20% -fill black +opaque yellow \
          -bordercolor black -border 1 -format %@ info: 2>/dev/null) || return 1
    ink=${box%%x*}
    [ "$ink" -ge $(($5 - 5)) ] && [ "$ink" -le $(($5 + 5)) ]
}
# A menu drawn in the rectangle X Y W H of $png: a tenth of it at least differs
# from $before, the screen before the menu opened (it may open over white).
before="$demo/before.png"
shows_menu() {
    changed=$(compare -metric AE -fuzz 10% "$before[${3}x${4}+$1+$2]" "$png[${3}x${4}+$1+$2]" null: 2>&1) ||
        [ $? -eq 1 ] || return 1
    [ "$changed" -ge $(($3 * $4 / 10)) ]
}
# TEXT's width as the client's labels draw it, in 宋体 of HEIGHT pixels.
width_of() { ask measure 宋体 "$1" "$2" | cut -d' ' -f1; }

read -r screen_w screen_h <<EOF
$(xdotool getdisplaygeometry)
EOF
read -r area_x area_y area_w area_h <<EOF
$(ask area)
EOF
area="$area_x $area_y $area_w $area_h"
rm -f "$shots"/*.png
wine "$client" "$@" 9>&- &
app=$!

set -- $(ask wait login 60000)
[ $# -eq 4 ] || fail "the login screen did not come up"
# The status text has its place in the middle of the login window; the page
# takes it over, or under Wine the retry text, once the page's answer is in.
status="$(($1 + $(px 395))) $(($2 + $(px 339))) $(px 800) $(px 26)"
shot login-waiting "the waiting text" shows_text $status "$(width_of $(px 26) "正在检测您的网络环境，请稍后...")"
shot login-retry "the retry text" shows_text $status "$(width_of $(px 26) "检测到您的网络异常，点击这里重试！")"

# The account popups, as the login page opens them: QQ, QQ or Weibo, WeChat;
# each tells itself by its title, at the top left.
for popup in 2:qq:QQ登录 0:qq-weibo:帐号安全登录 1:wechat:微信扫码极速进入; do
    kind=${popup%%:*} title=${popup##*:}
    name=${popup#*:}
    name=popup-${name%:*}
    poster post login $WM_OPEN_QQ_LOGIN_FORM 0 $kind
    set -- $(ask wait popup)
    [ $# -eq 4 ] || fail "the popup did not come up for $name.png"
    shot $name "the popup titled $title" shows_text $(($1 + $(px 5))) $(($2 + $(px 2))) $(px 200) $(px 20) \
        "$(width_of $(px 12) "$title")"
done
poster post popup $WM_CLOSE
poster gone popup >/dev/null || true

# The game window, its title right of its icon: maximised to the work area,
# then restored by a double click on its title bar.
title=$(width_of $(px 12) "潮汐行者OL")
game() {
    set -- $(ask wait game)
    [ $# -eq 4 ] || fail "the game window is not there"
    gx=$1 gy=$2 gw=$3 gh=$4
}
maximised() { [ "$gx $gy $gw $gh" = "$area" ]; }
restored() { [ "$gw" -lt "$area_w" ] && [ "$gh" -lt "$area_h" ]; }
shows_game() { game && "$1" && shows_text $((gx + $(px 40))) $((gy + $(px 5))) $(px 300) $(px 20) "$title"; }
poster post login $WM_OPEN_GAME_FORM
shot game-maximised "the game window over the work area, $area" shows_game maximised
xdotool mousemove $((gx + gw / 2)) $((gy + $(px 13))) click --repeat 2 --delay 100 1
shot game-restored "the game window smaller than the work area" shows_game restored

# The settings menu hangs under its button (the fifth from the right of the title bar).
at_x=$((gx + gw - $(px 149))) at_y=$((gy + $(px 14)))
import -window root "$before"
xdotool mousemove $at_x $at_y click 1
set -- $(ask menu)
[ $# -eq 4 ] || fail "the settings menu did not open"
[ "$1" -le $at_x ] && [ $at_x -lt $(($1 + $3)) ] && [ $at_y -lt "$2" ] && [ "$2" -le $((at_y + $(px 30))) ] ||
    fail "the settings menu is at $*, not under its button at $at_x $at_y"
shot game-settings-menu "the settings menu" shows_menu "$@"
xdotool key Escape
sleep 0.5

# Full screen with F11: the page alone over the whole screen, the title bar and
# the taskbar out of sight; F11 again brings the window back as it was.
full_screen() { game && [ "$gx $gy $gw $gh" = "0 0 $screen_w $screen_h" ]; }
was="$gx $gy $gw $gh"
xdotool key F11
shot game-full-screen "the game page over the whole screen, 0 0 $screen_w $screen_h" full_screen
xdotool key F11
sleep 0.5
game
[ "$gx $gy $gw $gh" = "$was" ] || fail "F11 brought the game window back at $gx $gy $gw $gh, not at $was"

# To the tray, and the tray menu as the shell opens it on a right click: at the
# pointer, here where a taskbar keeps its tray, at the bottom right.
xdotool mousemove $((gx + gw - $(px 96))) $((gy + $(px 14))) click 1
poster gone game || fail "the game window did not go to the tray"
at_x=$((screen_w - 300)) at_y=$((screen_h - 100))
xdotool mousemove $at_x $at_y
import -window root "$before"
poster post game $WM_TRAY_NOTIFY $TRAY_ICON $WM_RBUTTONUP
set -- $(ask menu)
[ $# -eq 4 ] || fail "the tray menu did not open"
[ "$1" -le $at_x ] && [ $at_x -le $(($1 + $3)) ] && [ "$2" -le $at_y ] && [ $at_y -le $(($2 + $4)) ] ||
    fail "the tray menu is at $*, not at the pointer at $at_x $at_y"
shot tray-menu "the tray menu" shows_menu "$@"
rm -f "$before"
# Its first item of two, "打开", brings the game window back.
xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 4)) click 1
poster wait game 5000 >/dev/null || fail "打开 in the tray menu did not bring the game window back"

echo "demo: screenshots in $shots"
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
    fail "the client did not end when asked to"
fi
