#!/usr/bin/env bash
# Runs a Windows program under wine in a throwaway prefix of the build tree:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --init      (only make sure the prefix exists)
# The first caller initialises the prefix (once, under a lock, quietly); the
# program's exit status is passed on.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
# 32-bit unless the caller asks for a 64-bit prefix (WINEARCH=win64).
export WINEARCH=${WINEARCH:-win32}
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=

if [ ! -f "$prefix/.rz740-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.rz740-ready" ]; then
            rm -rf "$prefix"
            wineboot -i >/dev/null 2>&1 </dev/null || true
            wineserver -w
            [ -f "$prefix/system.reg" ] || { echo "wine-run.sh: cannot initialise $prefix" >&2; exit 1; }
            touch "$prefix/.rz740-ready"
        fi
    ) 9>"$prefix.lock"
fi

[ "${1:-}" = "--init" ] && exit 0

# One lasting server for the prefix, with wine's own background programs
# started under it and detached from every caller's output. The server that
# wine starts by itself exits as soon as its last client does, and a program
# that connects while it shuts down dies with "recvmsg: Connection reset by
# peer"; and the background programs that the first program of a session
# starts would hold that program's output open for as long as they run.
(
    flock 9
    if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
        wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$prefix.lock"

# A 64-bit prefix: the 64-bit loader itself (Debian's wine command starts the
# 32-bit one, which then has to hand a 64-bit program over), with address
# space randomisation off: with it, now and then a randomly placed mapping
# takes the fixed address of the shared user data, and the program dies
# before it starts ("failed to map the shared user data: c0000018").
if [ "$WINEARCH" = win64 ]; then
    wine=wine
    if command -v wine64 >/dev/null; then
        wine=wine64
    elif [ -x /usr/lib/wine/wine64 ]; then
        wine=/usr/lib/wine/wine64
    fi
    exec setarch "$(uname -m)" -R "$wine" "$@"
fi
exec wine "$@"
