#!/usr/bin/env bash
# The main job: install what is missing, build, start the bundled site, open
# the program. A virtual screen, when one had to be started, stops when the
# program ends; the site once neither the program nor a download from it
# needs it. Arguments go to the site, e.g.
#   ./run.sh --update-version 1.1      the update check then finds a new version
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
# The program, what it ships (the download window, the two components and
# the icons), so that the README's install and package steps work next, and
# the site: the tests are ./test.sh's business.
# A newer compiler's new warning must not keep a user from running the
# program; the test builds (scripts/build.sh) turn warnings into errors. Nor
# does a broken thread or lock rule end it: the test builds abort on one.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOCHUAN_WERROR=OFF -DMOCHUAN_CHECKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target mochuan-video mochuan-site \
  mochuan-downloads component-ThunderAgent component-FlashGetCatcher mochuan-icons

helpers=()
trap 'for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done' EXIT

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the program on a virtual screen (Xvfb :99)"
  Xvfb :99 -screen 0 1024x768x24 >/dev/null 2>&1 &
  helpers+=($!)
  export DISPLAY=:99
  sleep 1
fi

port=8086
# A site address given in the environment names the port (see the README).
[[ ${MOCHUAN_SITE_BASE:-} =~ :([0-9]+)/*$ ]] && port=${BASH_REMATCH[1]}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [[ ${args[i]} == --port ]] && port=${args[i + 1]:-8086}
done
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
# The program goes to the site on that port, whatever address it was built with.
export MOCHUAN_SITE_BASE=${MOCHUAN_SITE_BASE:-http://127.0.0.1:$port}
export MOCHUAN_UPDATE_PAGE_ADDRESS=${MOCHUAN_UPDATE_PAGE_ADDRESS:-http://127.0.0.1:$port/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432}
site_log=$PWD/build/mochuan-site.log

if listening; then
  echo "run: a site already answers on 127.0.0.1:$port; the program uses it if it is this user's bundled site"
else
  echo "run: the site's request log is $site_log"
  # It serves while the program, or a download from it, still needs it, and
  # then ends by itself: a download handed over last goes on after the
  # program has ended.
  build/bin/mochuan-site --log "$site_log" --while-used "$@" &
  # The program lists its first category at once: let the site get ready first.
  for _ in $(seq 1 50); do
    listening && break
    sleep 0.2
  done
fi

build/bin/mochuan-video
