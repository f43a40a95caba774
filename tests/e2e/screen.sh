# Shared by the end-to-end shell checks: a tally of checks and what they read off the screen.
# Sourced, not run.

passed=0
failed=0
check() { # what, condition result (0 is true), detail
    if [ "$2" -eq 0 ]; then echo "ok   $1"; passed=$((passed + 1)); else echo "FAIL $1: $3"; failed=$((failed + 1)); fi
}

# Pink pixels of the page (the ASSIST button, the brand word) in a window's capture.
pink_pixels() {
    import -window "$1" png:- 2>/dev/null |
        convert - -fuzz 12% -fill black +opaque '#D4537E' -fill white -opaque '#D4537E' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

# Waits for a window of `pid` whose capture shows the page; prints its pink pixel count and the
# window's id (0 when none was found).
wait_for_page() {
    local pid=$1 pink=0 w
    for _ in $(seq 1 240); do
        sleep 0.25
        kill -0 "$pid" 2>/dev/null || break
        for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            pink=$(pink_pixels "$w")
            [ "${pink:-0}" -ge 3000 ] && { echo "$pink $w"; return 0; }
        done
    done
    echo "${pink:-0} 0"
    return 1
}
