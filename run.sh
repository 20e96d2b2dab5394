#!/usr/bin/env bash
# The main job: install what is missing, build, start the bundled site, open
# the program. The site stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
bash scripts/build.sh

if [[ ! -x build/bin/mochuan-video ]]; then
  echo "run: the program is not there yet (build/bin/mochuan-video was not built)"
  exit 0
fi

site_pid=""
if [[ -x build/bin/mochuan-site ]]; then
  build/bin/mochuan-site "$@" &
  site_pid=$!
  trap '[[ -n "$site_pid" ]] && kill "$site_pid" 2>/dev/null || true' EXIT
  sleep 0.5
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the program on a virtual screen (Xvfb :99)"
  Xvfb :99 -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  trap '[[ -n "$site_pid" ]] && kill "$site_pid" 2>/dev/null; kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=:99
  sleep 1
fi

build/bin/mochuan-video
