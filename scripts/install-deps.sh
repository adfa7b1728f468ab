#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not yet installed.
# Usage: scripts/install-deps.sh [run|test|bench|hardening]...  (default: run)
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run)

# zlib: streamed downloads undo gzip and deflate themselves
run=(build-essential cmake pkg-config qtbase5-dev libqt5svg5-dev
     libcurl4-openssl-dev zlib1g-dev ca-certificates fonts-wqy-microhei)
pkgs=()
for g in "${groups[@]}"; do
    case "$g" in
        run)
            pkgs+=("${run[@]}") ;;
        test)
            # The loopback test servers compress with the program's zlib. Their TLS is
            # Qt's, which loads at run time the OpenSSL libcurl already brings; the
            # test certificates are committed (remaking them needs the openssl command).
            pkgs+=("${run[@]}") ;;
        hardening)
            # xdotool finds and clicks the real window in the smoke test
            pkgs+=(clang libclang-rt-dev xvfb xauth xdotool) ;;
        bench)
            # curl is the reference the downloads are measured against; linux-perf
            # profiles a benchmark (PLENVORA_BENCH_WRAP="perf record -g ...")
            pkgs+=(curl time linux-perf) ;;
        *) echo "install-deps: unknown group '$g'" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# drop duplicates
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u | sed '/^$/d')

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
