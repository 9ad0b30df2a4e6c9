#!/usr/bin/env bash
# packaging-test.sh <build dir> <service name>
#
# Installs the build into a temporary prefix and checks the installed
# programs from another working directory (after moving the whole tree, so
# nothing may point back at the prefix or the build); checks the user units
# with systemd-analyze and under a stand-in socket activator; checks the man
# page and the bash completion; installs as another user than the one who
# built the tree; checks that the user manager finds the units of a /usr and
# of a ~/.local install; then builds the Debian package and checks its
# extracted tree, that its dependencies are exactly the packages of the
# libraries the programs load, and that lintian finds no error or warning.
set -euo pipefail

build=$(realpath "$1")
service=$2
work=$(mktemp -d /tmp/nimbrel-packaging-XXXXXX)
activator=""

# Services started for this test's runtime directory (found by environment,
# so only ours), then the scratch directory.
cleanup() {
  [[ -n $activator ]] && kill "$activator" 2>/dev/null || true
  for pid in $(service_pids); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  # The service's own account of it, when it wrote one.
  find "$work" -name extension-host.log -exec tail -n 40 {} + >&2 2>/dev/null || true
  exit 1
}
step() { echo "== $(date +%T) $*"; }

mkdir -m 700 "$work/run"
mkdir -p "$work/elsewhere"
export NIMBREL_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
export NIMBREL_DEFAULTS_DIR=$work/defaults NIMBREL_IDLE_EXIT_SECONDS=1
unset LISTEN_PID LISTEN_FDS LISTEN_FDNAMES

first_list='{"items":[{"id":"apple","title":"Apple","subtitle":"Crisp, red or green"},'

# The pids of the extension hosts serving this test's runtime directory.
service_pids() {
  for pid in $(pgrep -f nimbrel-extension-host); do
    grep -qzx "NIMBREL_RUNTIME_DIR=$work/run" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

wait_for_no_service() {
  for _ in $(seq 100); do
    [[ -z $(service_pids) ]] && return 0
    sleep 0.1
  done
  fail "an extension host outlived its idle period"
}

# check_tree <prefix>: the installed nimbrel, run from elsewhere, serves the
# "list" example through the installed service.
check_tree() {
  local prefix=$1
  [[ -L $prefix/bin/nimbrel ]] || fail "$prefix/bin/nimbrel is not a link"
  local out
  out=$(cd "$work/elsewhere" && "$prefix/bin/nimbrel" -v run list --json --filter sour 2>"$work/run.err") ||
    fail "installed nimbrel run list --json failed: $(cat "$work/run.err")"
  [[ $(head -n1 <<<"$out") == "$first_list"* ]] || fail "unexpected first list: $out"
  [[ $(sed -n 2p <<<"$out") == '{"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]}' ]] ||
    fail "unexpected filtered list: $out"
  # The client names the service executable it started.
  grep -q "Service started .* executable: $(realpath "$prefix")/lib/nimbrel/Nimbrel.bundle/ExtensionHost.bundle/nimbrel-extension-host }" \
    "$work/run.err" || fail "the installed service was not the one started: $(grep 'Service started' "$work/run.err")"
  [[ $(cd "$work/elsewhere" && "$prefix/bin/nimbrel" examples) == $'hello\nlist' ]] ||
    fail "installed nimbrel examples"
  wait_for_no_service
}

step "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install"
}
# A prefix other than /usr and /usr/local gets share/systemd/user.
units=$work/prefix/share/systemd/user
[[ -f $units/$service.socket && -f $units/$service.service ]] || fail "units not installed"
grep -qx "ExecStart=$work/prefix/lib/nimbrel/Nimbrel.bundle/ExtensionHost.bundle/nimbrel-extension-host" \
  "$units/$service.service" || fail "the service unit does not start the installed extension host"
grep -qx "ListenStream=%t/$service.sock" "$units/$service.socket" || fail "socket unit path"

step "systemd-analyze verify"
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is missing; the units are not verified"
elif ! verified=$(MANPATH=$work/prefix/share/man XDG_RUNTIME_DIR=$work/run \
  systemd-analyze --user verify "$units/$service.socket" "$units/$service.service" 2>&1); then
  if grep -q "Failed to initialize manager\|Failed to lookup RuntimeDirectory" <<<"$verified"; then
    echo "SKIP: systemd-analyze cannot run here ($verified); the units are not verified"
  else
    fail "systemd-analyze verify: $verified"
  fi
fi

step "the service under a socket activator, as the socket unit starts it"
if command -v systemd-socket-activate >/dev/null; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$units/$service.service")
  # A sanitizer build's service needs the sanitizer settings the tests run with.
  passed=()
  for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [[ -n ${!name:-} ]] && passed+=(-E "$name")
  done
  systemd-socket-activate -l "$work/run/$service.sock" -E NIMBREL_RUNTIME_DIR -E XDG_STATE_HOME \
    -E NIMBREL_IDLE_EXIT_SECONDS=60 "${passed[@]}" "$exec_start" >"$work/activator.log" 2>&1 &
  activator=$!
  for _ in $(seq 100); do [[ -S $work/run/$service.sock ]] && break; sleep 0.05; done
  out=$(cd "$work/elsewhere" && "$work/prefix/bin/nimbrel" -v run list --json 2>"$work/run.err") ||
    fail "run through the activated service: $(cat "$work/run.err")"
  [[ $out == "$first_list"* ]] || fail "unexpected list through the activated service: $out"
  # The activator became the service, and no other one was started on demand.
  [[ $(readlink "/proc/$activator/exe") == "$exec_start" ]] || fail "the activated service did not serve the run"
  if grep -q "Service started" "$work/run.err"; then fail "a second service was started"; fi
  kill "$activator"
  wait "$activator" 2>/dev/null || true
  activator=""
  rm -f "$work/run/$service.sock"
else
  echo "SKIP: systemd-socket-activate is missing"
fi

step "man page and bash completion"
# Installed compressed, as Debian wants manual pages.
man_page=$work/man.1
gzip -dc "$work/prefix/share/man/man1/nimbrel.1.gz" >"$man_page" || fail "no compressed man page"
grep -q '^\.SS run$' "$man_page" || fail "the man page has no run command"
grep -q -- '\\-\\-filter TEXT' "$man_page" || fail "the man page lacks run's usage"
grep -q '^\.SH ENVIRONMENT$' "$man_page" || fail "the man page has no ENVIRONMENT section"
grep -q '^\.B NIMBREL_LOG_LEVEL$' "$man_page" || fail "the man page does not name NIMBREL_LOG_LEVEL"
grep -q 'nimbrel\\-<uid>' "$man_page" || fail "the man page omits the socket's fallback directory"
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1) || fail "groff: $warnings"
  [[ -z $warnings ]] || fail "groff warns: $warnings"
fi
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _nimbrel; echo "${COMPREPLY[*]}"' \
    _ "$work/prefix/share/bash-completion/completions/nimbrel" "$@"
}
[[ $(completions nimbrel ru) == "run" ]] || fail "completion of commands: $(completions nimbrel ru)"
[[ $(completions nimbrel r) == "run remove rofi" ]] || fail "completion of commands: $(completions nimbrel r)"
[[ $(completions nimbrel run li) == "list" ]] || fail "completion of examples: $(completions nimbrel run li)"
mkdir -p "$work/data/nimbrel/extensions/fruit"
[[ $(XDG_DATA_HOME=$work/data completions nimbrel rofi f) == "fruit" ]] ||
  fail "completion of installed extensions: $(XDG_DATA_HOME=$work/data completions nimbrel rofi f)"
[[ $(XDG_DATA_HOME=$work/data completions nimbrel remove "") == "fruit" ]] ||
  fail "completion of remove: $(XDG_DATA_HOME=$work/data completions nimbrel remove "")"
[[ $(completions nimbrel run list --f) == "--filter" ]] || fail "completion of options"
[[ -z $(completions nimbrel run list --filter "") ]] || fail "an option's value was completed"
[[ $(completions nimbrel defaults wr) == "write" ]] || fail "completion of defaults commands"
both=$(completions nimbrel defaults w)
[[ $both == "watch write" || $both == "write watch" ]] || fail "completion of defaults commands: $both"
[[ $(completions nimbrel help ne) == "new" ]] || fail "completion of help"
[[ $(cd "$work" && completions nimbrel run --watch elsewh) == "elsewhere" ]] || fail "completion of --watch's directory"

step "the user manager finds the units of a /usr and of a ~/.local install"
# Staged with DESTDIR; the search path is the one the user manager has for a
# user whose home is $work/home.
mkdir -p "$work/home"
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install-usr.log" ||
  fail "cmake --install --prefix /usr: $(cat "$work/install-usr.log")"
HOME=$work/home cmake --install "$build" --prefix "$work/home/.local" >"$work/install-home.log" ||
  fail "cmake --install --prefix ~/.local: $(cat "$work/install-home.log")"
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is missing"
else
  search_path=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_DATA_DIRS HOME="$work/home" \
    systemd-analyze --user unit-paths)
  for dir in /usr/lib/systemd/user "$work/home/.local/share/systemd/user"; do
    grep -qx "$dir" <<<"$search_path" || fail "the user manager does not search $dir: $search_path"
    [[ -f $work/stage$dir/$service.socket || -f $dir/$service.socket ]] || fail "no units in $dir"
  done
  # The units of either install. The ~/.local ones are checked where they lie
  # (their socket unit found through the search path); the staged /usr ones
  # with ExecStart pointed into the stage, since systemd-analyze cannot take
  # a root directory for user units.
  mkdir -p "$work/usr-units"
  for suffix in socket service; do
    sed "s|^ExecStart=/usr/|ExecStart=$work/stage/usr/|" "$work/stage/usr/lib/systemd/user/$service.$suffix" \
      >"$work/usr-units/$service.$suffix"
  done
  for dir in "$work/usr-units" "$work/home/.local/share/systemd/user"; do
    if ! verified=$(HOME=$work/home XDG_RUNTIME_DIR=$work/run MANPATH=$work/stage/usr/share/man \
      systemd-analyze --user verify "$dir/$service.socket" "$dir/$service.service" 2>&1); then
      if grep -q "Failed to initialize manager\|Failed to lookup RuntimeDirectory" <<<"$verified"; then
        echo "SKIP: systemd-analyze cannot run here ($verified)"
      else
        fail "systemd-analyze verify of the units in $dir: $verified"
      fi
    fi
  done
fi

step "an install by another user than the one who built the tree"
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  other=$(mktemp -d /tmp/nimbrel-other-XXXXXX)
  chown nobody "$other"
  if setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env HOME="$other" cmake --install "$build" --prefix "$other/.local" >"$work/install-other.log" 2>&1; then
    grep -q "The list of installed files is not written" "$work/install-other.log" ||
      fail "the install by another user does not say why no list was written: $(cat "$work/install-other.log")"
    [[ -x $other/.local/bin/nimbrel ]] || fail "the install by another user installed no nimbrel"
  else
    cat "$work/install-other.log" >&2
    rm -rf "$other"
    fail "cmake --install by another user than the builder"
  fi
  rm -rf "$other"
else
  echo "SKIP: not root, or no setpriv or user nobody"
fi

step "relocating the installed tree"
mv "$work/prefix" "$work/moved"
check_tree "$work/moved"

step "the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack"
}
deb=$(ls "$work"/deb/nimbrel_*.deb)
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr"
grep -qx "ExecStart=/usr/lib/nimbrel/Nimbrel.bundle/ExtensionHost.bundle/nimbrel-extension-host" \
  "$work/root/usr/lib/systemd/user/$service.service" || fail "the packaged unit's ExecStart"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/\|^\./$'; then
  fail "files outside /usr in the package"
fi

# The packages that own the libraries the installed programs name as NEEDED.
expected=$(
  find "$work/root" -type f -perm -u+x | while read -r file; do
    readelf -d "$file" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  done | sort -u | while read -r library; do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64|64bit/ {print $NF; exit}')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v lib="$library" '$1 == lib {print $NF; exit}')
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null) ||
      fail "no package owns $library ($path)"
    echo "${owner%%:*}"
  done | sed 's/:.*//' | sort -u
)
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//; s/:.*//' | sort -u)
if [[ $expected != "$depends" ]]; then
  diff <(echo "$expected") <(echo "$depends") >&2 || true
  fail "Depends differs from the packages of the loaded libraries (< loaded, > Depends)"
fi
echo "Depends: $(tr '\n' ' ' <<<"$depends")"
[[ $(dpkg-deb -f "$deb" Recommends) == "xclip | wl-clipboard" ]] ||
  fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

step "lintian"
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps installs it)"
# Errors and warnings fail; the informational tags are shown.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian finds errors or warnings"
}
cat "$work/lintian.log"
echo "PASS"
