#!/usr/bin/env bash
# search-bridge-test.sh <nimbrel> <nimbrel-search-bridge> <list example dir>
#
# Installs extensions that offer search into a private data home with the
# built nimbrel, then, in a fresh session bus whose only way to the bridge is
# its service file in a temporary XDG_DATA_DIRS, asks the bridge what GNOME
# Shell and KRunner ask (gdbus, busctl) and checks the answers: the fruit
# list's matches, their metas, an item's action on a private X server's
# clipboard, unknown ids, LaunchSearch through a stand-in terminal, slow,
# looping and throwing extensions answered beside a fast one, and the exit
# after the idle period. Times are never checked here: bench_search_bridge
# measures them.
set -euo pipefail

nimbrel=$(realpath "$1")
bridge=$(realpath "$2")
example=$(realpath "$3")
bus_name=dev.nimbrel.Nimbrel.SearchBridge
root=/dev/nimbrel/Nimbrel/SearchBridge
work=$(mktemp -d /tmp/nimbrel-search-bridge-XXXXXX)
xvfb=""

cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  # Extension hosts this test started (found by its runtime directory).
  for pid in $(pgrep -f nimbrel-extension-host || true); do
    grep -qzx "NIMBREL_RUNTIME_DIR=$work/run" "/proc/$pid/environ" 2>/dev/null && kill "$pid" 2>/dev/null || true
  done
  # NIMBREL_KEEP_TEST_DIR=1 keeps the scratch directory for a look.
  [[ -n ${NIMBREL_KEEP_TEST_DIR:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/bus.log ]] && tail -n 60 "$work/bus.log" >&2
  exit 1
}
step() { echo "== $*"; }

for tool in dbus-run-session gdbus busctl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

mkdir -m 700 "$work/run"
export NIMBREL_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
export XDG_CONFIG_HOME=$work/config NIMBREL_DEFAULTS_DIR=$work/defaults NIMBREL_IDLE_EXIT_SECONDS=2
export XDG_DATA_DIRS=$work/system
unset DBUS_SESSION_BUS_ADDRESS DBUS_STARTER_ADDRESS WAYLAND_DISPLAY DISPLAY

# The bridge's service file, as the package installs it, naming this build.
mkdir -p "$work/system/dbus-1/services"
sed "s|@NIMBREL_BRIDGE_EXECUTABLE@|$bridge|" \
  "$(dirname "$0")/../../../packaging/search/$bus_name.service.in" \
  >"$work/system/dbus-1/services/$bus_name.service"

# package <name> <index.js text>: a package directory offering search.
package() {
  mkdir -p "$work/src/$1"
  printf '{"name": "%s", "hasUserInterface": true, "sha256": "", "search": true, "title": "%s"}\n' \
    "$1" "${1^}" >"$work/src/$1/package.json"
  printf '%s\n' "$2" >"$work/src/$1/index.js"
}
install_package() {
  "$nimbrel" install "$1" >"$work/install.log" 2>&1 || fail "nimbrel install $1: $(cat "$work/install.log")"
}

# The fruit list, as the example, offering search under the title "Fruit".
mkdir -p "$work/src/list"
cp "$example/index.js" "$work/src/list/"
sed 's/"hasUserInterface": true,/"hasUserInterface": true, "search": true, "title": "Fruit",/' \
  "$example/package.json" >"$work/src/list/package.json"
install_package "$work/src/list"

# A private X server, whose clipboard the item's action fills.
if command -v Xvfb >/dev/null && command -v xclip >/dev/null; then
  Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
  [[ -s $work/display ]] && export DISPLAY=:$(tr -d '\n' <"$work/display")
fi

# A stand-in terminal emulator (the first GIO tries) that records what it runs.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$work/terminal.args" >"$work/bin/gnome-terminal"
chmod +x "$work/bin/gnome-terminal"
export PATH=$work/bin:$PATH

# One session bus per part below, each a fresh bridge. A part exits 75 when
# the bus itself failed a call (seen on a machine loaded far past its
# cores: the bus daemon stalls for seconds); such a part runs once more.
in_session() {
  local status=0
  dbus-run-session -- bash -c "$1" >"$work/session.out" 2>"$work/bus.log" || status=$?
  if ((status == 75)); then
    echo "note: the bus failed a call ($(grep -m1 "Call failed" "$work/bus.log")); once more"
    status=0
    dbus-run-session -- bash -c "$1" >"$work/session.out" 2>"$work/bus.log" || status=$?
  fi
  if ((status != 0)); then
    cat "$work/session.out"
    fail "the session ended with status $status"
  fi
  cat "$work/session.out"
}

export -f fail
export work bus_name root nimbrel

step "GNOME Shell's calls and KRunner's on the fruit list"
"$nimbrel" defaults write dev.nimbrel.Nimbrel SearchBudgetMilliseconds -int 10000 >/dev/null
"$nimbrel" defaults write dev.nimbrel.Nimbrel SearchIdleExitSeconds -int 1 >/dev/null
in_session '
set -euo pipefail
q=$(printf "\x27")
shell() { gdbus call --session --dest "$bus_name" --object-path "$root" --method "org.gnome.Shell.SearchProvider2.$@"; }
runner() { local path=$1; shift; busctl --user call "$bus_name" "$path" org.kde.krunner1 "$@"; }
clipboard() { xclip -selection clipboard -o 2>/dev/null || true; }
wait_for_clipboard() {
  for _ in $(seq 100); do [[ $(clipboard) == "$1" ]] && return 0; sleep 0.1; done
  fail "the clipboard holds \"$(clipboard)\", not \"$1\""
}

initial=$(shell GetInitialResultSet "[\"sour\"]")
[[ $initial == "([${q}list/lemon${q}],)" ]] || fail "GetInitialResultSet [sour]: $initial"
sub=$(shell GetSubsearchResultSet "[\"list/lemon\", \"list/banana\"]" "[\"yellow\", \"so\"]")
[[ $sub == "([${q}list/banana${q}, ${q}list/lemon${q}],)" ]] || fail "GetSubsearchResultSet [yellow so]: $sub"
metas=$(shell GetResultMetas "[\"list/lemon\", \"list/banana\"]")
for expected in "${q}id${q}: <${q}list/lemon${q}>" "${q}name${q}: <${q}Lemon${q}>" \
    "${q}description${q}: <${q}Yellow and sour · Fruit${q}>" "${q}name${q}: <${q}Banana${q}>" \
    "${q}description${q}: <${q}Yellow and soft · Fruit${q}>" "${q}icon${q}: <(${q}themed${q}"; do
  [[ $metas == *"$expected"* ]] || fail "GetResultMetas lacks $expected: $metas"
done

# KRunner asks the extension s own runner (the one nimbrel install wrote a
# runner file for); the merged runner leaves such an extension out.
match=$(runner "$root/Runner/list" Match s sour)
[[ $match == "a(sssida{sv}) 1 \"list/lemon\" \"Lemon\" \"system-search\" 50 1 3 \"subtext\" s \"Yellow and sour\" \"category\" s \"Fruit\" \"actions\" as 0" ]] ||
  fail "Match sour: $match"
[[ $(runner "$root" Match s sour) == "a(sssida{sv}) 0" ]] || fail "the merged runner answers for an extension with its own runner"
[[ $(runner "$root/Runner/list" Config) == "a{sv} 0" ]] || fail "Config of an extension that declares nothing"
[[ $(runner "$root/Runner/list" Actions) == "a(sss) 0" ]] || fail "Actions of items without further actions"

# Unknown ids and objects get empty answers, never errors.
[[ $(shell GetResultMetas "[\"nope/x\", \"list/durian\", \"lemon\"]") == "(@aa{sv} [],)" ]] || fail "metas of unknown ids"
shell ActivateResult "nope/x" "[\"sour\"]" 0 >/dev/null || fail "ActivateResult of an unknown id"
[[ $(runner "$root/Runner/nosuch" Match s sour) == "a(sssida{sv}) 0" ]] || fail "Match on an unknown runner"
runner "$root/Runner/list" Run ss nope/x "" >/dev/null || fail "Run of an unknown id"

# Choosing the item runs its action: the example copies the title.
if [[ -n ${DISPLAY:-} ]]; then
  # (xclip takes the selection after it has gone to the background.)
  printf before | xclip -selection clipboard -i
  wait_for_clipboard before
  shell ActivateResult "list/lemon" "[\"sour\"]" 0 >/dev/null
  wait_for_clipboard Lemon
  printf before | xclip -selection clipboard -i
  wait_for_clipboard before
  # KRunner s Run, after the extension was let go: it starts again.
  runner "$root/Runner/list" Run ss list/lemon ""
  wait_for_clipboard Lemon
else
  echo "SKIP: no Xvfb or xclip, so no clipboard to check the action on"
fi

# LaunchSearch opens the extension in a terminal with the text typed in.
shell LaunchSearch "[\"sour\"]" 0 >/dev/null
for _ in $(seq 100); do [[ -s $work/terminal.args ]] && break; sleep 0.1; done
grep -qx run "$work/terminal.args" && grep -qx sour "$work/terminal.args" &&
  grep -q "/nimbrel/extensions/list$" "$work/terminal.args" ||
  fail "LaunchSearch ran: $(cat "$work/terminal.args" 2>/dev/null)"

runner "$root/Runner/list" Teardown >/dev/null

# nimbrel info finds the service file and reaches the bridge; the other
# files are not installed here.
info=$("$nimbrel" info --json)
[[ $info == *"\"searchBridge\":\"reachable on the session bus as $bus_name\""* ]] || fail "info: $info"
[[ $info == *"\"searchBusServiceFile\":\"$work/system/dbus-1/services/$bus_name.service\""* ]] || fail "info: $info"
[[ $info == *"\"searchProviderFile\":null"* ]] || fail "info: $info"

# A second (idle) minute without calls, shortened to one second here.
for _ in $(seq 100); do
  owned=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$bus_name")
  [[ $owned == "(false,)" ]] && exit 0
  sleep 0.1
done
fail "the bridge is still there after its idle period"
'
grep -q "Activating service name='$bus_name'" "$work/bus.log" || fail "the bridge was not started by activation"

step "slow, looping and throwing extensions beside a fast one"
package slow 'const lemon = { id: "lemon", title: "Lemon", subtitle: "late" };
NimbrelExtension.main(async (nimbrel) => {
  const show = (items) => nimbrel.showList(items, {
    onFilter: () => { const end = Date.now() + 1500; while (Date.now() < end) {} show([lemon]); },
  });
  await show([{ id: "start", title: "Start", subtitle: "" }]);
});'
package loop 'NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList([{ id: "start", title: "Start", subtitle: "" }], {
    onFilter: () => { for (;;) {} },
  });
});'
package throws 'NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList([{ id: "start", title: "Start", subtitle: "" }], {
    onFilter: () => { throw new Error("no filter today"); },
  });
});'
for name in slow loop throws; do install_package "$work/src/$name"; done
"$nimbrel" defaults delete dev.nimbrel.Nimbrel SearchBudgetMilliseconds >/dev/null
"$nimbrel" defaults write dev.nimbrel.Nimbrel SearchIdleExitSeconds -int 60 >/dev/null
in_session '
set -euo pipefail
q=$(printf "\x27")
runner() { local path=$1; shift; busctl --user call "$bus_name" "$path" org.kde.krunner1 "$@"; }
# Started and showing their first lists, no text sent yet (an empty one is
# what the first list answers); the budget may answer the first calls empty
# while the extension host starts.
for name in list slow loop throws; do
  for _ in $(seq 100); do
    [[ $(runner "$root/Runner/$name" Match s "") == *"\"$name/"* ]] && continue 2
    sleep 0.1
  done
  fail "$name did not start"
done
# At the same time: each call writes its answer, then its name to the events.
: >"$work/events"
for name in slow loop throws list; do
  (answer=$(runner "$root/Runner/$name" Match s sour) || answer="call failed"
   printf "%s\n" "$answer" >"$work/$name.answer"
   echo "$name" >>"$work/events") &
done
wait
if grep -qx "call failed" "$work"/*.answer; then exit 75; fi
# Each answered within its budget, with nothing: the slow one before it
# showed its lemon, the looping one while it loops, the throwing one with
# its failed filter.
for name in slow loop throws; do
  [[ $(cat "$work/$name.answer") == "a(sssida{sv}) 0" ]] || fail "$name answered: $(cat "$work/$name.answer")"
done
[[ $(cat "$work/list.answer") == *"\"list/lemon\" \"Lemon\""* ]] || fail "list answered: $(cat "$work/list.answer")"
# The fast one answered before the slow and the looping one, not after
# their budgets (the throwing one needs no budget either).
order=$(tr "\n" " " <"$work/events")
[[ $order == *list*slow* && $order == *list*loop* ]] || fail "the fast extension waited for the slow ones: $order"
# Merged, the busy ones are not waited for either; the fruit is there.
merged=$(gdbus call --session --dest "$bus_name" --object-path "$root" \
  --method org.gnome.Shell.SearchProvider2.GetInitialResultSet "[\"sour\"]")
[[ $merged == *"${q}list/lemon${q}"* ]] || fail "merged: $merged"
# The slow extension got the text and showed its list in the end: asked
# again, the bridge answers with it.
for _ in $(seq 50); do
  [[ $(runner "$root/Runner/slow" Match s sour) == *"\"slow/lemon\" \"Lemon\""* ]] && exit 0
  sleep 0.2
done
fail "the slow extension never showed its list for sour"
'
echo "PASS"
