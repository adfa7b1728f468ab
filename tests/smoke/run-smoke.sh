#!/usr/bin/env bash
# Starts the real program in a virtual X server, waits for its window, closes it with
# its own close button and checks that it ends with status 0 and that standard error
# holds nothing but Qt's notice about the search button's style sheet.
# Usage: run-smoke.sh PATH/TO/plenvora
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

if [ -z "${PLENVORA_SMOKE_INSIDE:-}" ]; then
    exec env PLENVORA_SMOKE_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Without it Qt prints a notice of its own about XDG_RUNTIME_DIR.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

cd "$work"
"$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!

fail() {
    echo "smoke: $*" >&2
    kill "$pid" 2>/dev/null || true
    echo "--- stderr of plenvora:" >&2
    cat "$work/stderr" >&2
    exit 1
}

wid="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)" \
    || fail "no window within 30 s"
[ -n "$wid" ] || fail "no window within 30 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "smoke: window $wid, ${WIDTH}x${HEIGHT}"
[ "$WIDTH" -eq 817 ] && [ "$HEIGHT" -eq 600 ] || fail "window is ${WIDTH}x${HEIGHT}, not 817x600"
# The frameless window has no title bar to close: its close button is the rightmost of
# the top bar, 32 px in from the right edge and 32 px down.
xdotool mousemove --window "$wid" $((WIDTH - 32)) 32 click 1

for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after its close button was clicked"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

# Qt warns once per unknown style-sheet property; "display" is in the search button's.
unexpected="$(grep -v -x 'Unknown property display' "$work/stderr" || true)"
[ -z "$unexpected" ] || fail "unexpected output on standard error"
echo "smoke: window closed, status 0, standard error clean ($(wc -l <"$work/stderr") style-sheet notices)"
