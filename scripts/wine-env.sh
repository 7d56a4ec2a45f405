# Sourced by the test and demo scripts: the Wine prefix and the Chinese locale
# the client runs under. Expects $root (the repository) and $prefix.
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# Users run a Chinese code page (936); so do the tests.
locale_dir="$root/build/locale"
if [ ! -d "$locale_dir/zh_CN.UTF-8" ]; then
    # Built aside and moved in whole, so an interrupted run leaves none half made.
    mkdir -p "$locale_dir"
    rm -rf "$locale_dir/.zh_CN.UTF-8"
    if localedef -i zh_CN -f UTF-8 "$locale_dir/.zh_CN.UTF-8" 2>/dev/null ||
       [ -f "$locale_dir/.zh_CN.UTF-8/LC_CTYPE" ]; then
        mv "$locale_dir/.zh_CN.UTF-8" "$locale_dir/zh_CN.UTF-8"
    fi
fi
export LOCPATH="$locale_dir"
export LC_ALL=zh_CN.UTF-8

# Creates the prefix once: fonts, font substitutes and the window manager setting.
make_prefix() {
    [ -f "$WINEPREFIX/.portico-ready" ] && return 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    WINEDLLOVERRIDES="mscoree=" wineboot -i >/dev/null 2>&1
    wineserver -w
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$fonts/"
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/"
    reg="$WINEPREFIX/drive_c/portico-prefix.reg"
    { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$root/tests/wine/prefix.reg"; } > "$reg"
    wine regedit /S 'C:\portico-prefix.reg' >/dev/null 2>&1
    wineserver -w
    rm -f "$reg"
    touch "$WINEPREFIX/.portico-ready"
}
