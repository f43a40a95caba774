# Shared by scripts/build and scripts/test: bootstrap, then configure and build one folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The LV2 post-build step and the web view need an X display.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

configure_and_build() {
    local dir=$1; shift
    "$here/scripts/bootstrap"
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    with_display cmake --build "$dir" -j "$jobs"
}
