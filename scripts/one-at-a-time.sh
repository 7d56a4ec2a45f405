# Sourced by the scripts that hold build/ for long (test, demo, bench): one of
# them at a time per checkout. A second one says who holds the checkout and
# ends. The lock is on descriptor 9 and goes with the process that holds it,
# however it ends; programs meant to outlive a script are started with 9>&-.
# Expects $root; the first argument names the calling script.
hold_checkout() {
    [ -n "${PORTICO_CHECKOUT_HELD:-}" ] && return 0
    mkdir -p "$root/build"
    lock="$root/build/.scripts.lock"
    exec 9>>"$lock"
    # A second at most: a virtual display that xvfb-run ended holds the lock a
    # moment after the script it ran is done.
    if ! flock -w 1 9; then
        holder=$(cat "$lock.holder" 2>/dev/null || true)
        echo "$1: ${holder:-another script} is running in this checkout; wait for it to end, or use another clone" >&2
        exit 1
    fi
    echo "scripts/$1 (pid $$, since $(date +%H:%M:%S))" > "$lock.holder"
    PORTICO_CHECKOUT_HELD=1
    export PORTICO_CHECKOUT_HELD
}

# Ends the script with a clear word when $DISPLAY names a display this user
# cannot open (Wine would only say so in a log nobody reads).
require_display() {
    if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "$1: cannot open the display DISPLAY=$DISPLAY names (no X server there, or no access to it); unset DISPLAY to run on a virtual display" >&2
        exit 1
    fi
}
