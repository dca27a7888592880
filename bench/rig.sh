# shellcheck shell=bash disable=SC2034 # The process ids kept are for the scripts that source it.
# The neighbours of a daemon under measurement, for the scripts of this folder, which source it
# inside scripts/sandbox: SIPp as the registrar at 127.0.0.2, one stand-in gateway for every line,
# a stand-in line process for each, and the daemon itself, each with its output in $work.
#
# Every password given here has $SECRET in it, so that a run can show that none is ever printed.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sipp_dir=$root/bench/sipp
patience=30  # Seconds for any one event.
SECRET=hush-
# The daemon runs as a device would start it (docs/porting.md): glibc's per-thread cache of freed
# blocks off, since after a burst its blocks pin pages all through the heap. Empty it to measure
# without.
malloc_tunables=${malloc_tunables-glibc.malloc.tcache_count=0}

note() { printf '%s\n' "$*" >&2; }
fail() {
  note "FAILED: $*"
  for log in "$work"/*.log; do
    [ ! -s "$log" ] || { echo "--- The end of ${log##*/}"; tail -n 15 "$log"; } >&2
  done
  exit 1
}

# The binaries: the first argument of the script, or build/release. The output of the run goes to
# the folder bench-output there, or to $BENCH_OUTPUT, which is emptied first.
use_build() {
  bin=$(cd "${1:-$root/build/release}" && pwd)
  work=${BENCH_OUTPUT:-$bin/bench-output}
  rm -rf "$work"
  mkdir -p "$work"
  if [ ! -x "$bin/fxsipd" ] || [ ! -x "$bin/mgsim" ] || [ ! -x "$bin/linesim" ]; then
    fail "$bin lacks fxsipd, mgsim or linesim: cmake --preset release && cmake --build --preset release"
  fi
}

# await FILE PATTERN [COUNT]: waits until COUNT lines (1) of the file match the extended regex.
await() {
  local count=${3:-1}
  for ((tenths = 0; tenths < patience * 10; ++tenths)); do
    [ "$(grep -cE -- "$2" "$1" 2>/dev/null || true)" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "waited in vain for $count of '$2' in ${1##*/}"
}

# start_registrar: SIPp granting every REGISTER at 127.0.0.2:5060.
start_registrar() {
  sipp -sf "$sipp_dir/registrar.xml" -i 127.0.0.2 -p 5060 -nostdin -m 1000000 \
    >"$work/registrar.log" 2>&1 &
  registrar=$!
}

# start_gateways LINES: one stand-in at /tmp/mg0 and on, with RTP ports from 10000.
start_gateways() {
  local addresses=()
  for ((i = 0; i < $1; ++i)); do addresses+=("/tmp/mg$i"); done
  "$bin/mgsim" "${addresses[@]}" >>"$work/gateway.log" 2>&1 &
  gateways=$!
  await "$work/gateway.log" "listening on /tmp/mg$(($1 - 1))"
}

# start_line N: the line process of line N, which takes commands from `press N COMMAND`.
declare -A line_pid line_keys
start_line() {
  [ -p "$work/keys$1" ] || mkfifo "$work/keys$1"
  local fd starts
  starts=$(($(grep -c 'linesim: listening' "$work/line$1.log" 2>/dev/null || true) + 1))
  exec {fd}<>"$work/keys$1"
  line_keys[$1]=$fd
  "$bin/linesim" "/tmp/.vorta$1" "/tmp/.vorta_cli$1" <&$fd >>"$work/line$1.log" 2>&1 &
  line_pid[$1]=$!
  await "$work/line$1.log" "linesim: listening on" "$starts"
}
press() { echo "$2" >&"${line_keys[$1]}"; }

# start_daemon LINES [OPTION...]: each line in its own group with its own account, numbers 1001
# and on, registered at the registrar. Further keys of the store may be in $store_keys, one a line.
start_daemon() {
  local lines=$1
  shift
  {
    echo "SIP_REGISTRAR=127.0.0.2"
    echo "SIP_GROUP_NUM=$lines"
    for ((i = 0; i < lines; ++i)); do
      echo "SIP_CONTACT${i}_GROUP=$i"
      echo "SIP_CONTACT${i}_DIAL_DIGITS=100$((i + 1))"
      echo "SIP_CONTACT${i}_LOGIN=100$((i + 1))"
      echo "SIP_CONTACT${i}_PASSWD=${SECRET}$i"
    done
    [ -z "${store_keys:-}" ] || printf '%s\n' "$store_keys"
  } >"$work/store"
  secret_pieces >"$work/secrets"
  if [ -n "${daemon_output:-}" ]; then
    GLIBC_TUNABLES=$malloc_tunables SYSCFG_FILE=$work/store ${daemon_wrapper:-} "$bin/fxsipd" \
      --syscfg "$@" >"$daemon_output" 2>&1 &
  else
    # Its log is large. The end of it is kept, and of all of it the lines with a secret in them
    # are counted, and those with the answer to a challenge, which show that there was a digest.
    GLIBC_TUNABLES=$malloc_tunables SYSCFG_FILE=$work/store "$bin/fxsipd" --syscfg "$@" \
      > >(tee >(tail -n 50000 >"$work/daemon.log") | awk -v list="$work/secrets" '
        BEGIN { while ((getline piece < list) > 0) pieces[piece] }
        { for (piece in pieces) if (index($0, piece)) { ++secret; break } }
        /^Authorization: Digest/ { ++answered }
        END { print secret + 0, answered + 0 > (list ".count") }') 2>&1 &
  fi
  daemon=$!
  for ((i = 0; i < lines; ++i)); do await "$work/line$i.log" "^SVRD$i"; done
  await "$work/gateway.log" ': hello' "$lines"  # Until then no call can be made.
}

# Of the daemon, or of whichever process $daemon names for the call: resident memory and its
# peak in kB, descriptors, and processor time in ns, that of all its threads.
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$daemon/status"; }
# Of that, the heap and stack, and the pages of the executable and libraries that it has touched.
rss_parts() { awk '/^RssAnon/ {a = $2} /^RssFile/ {f = $2} END {printf "%d kB heap and stack, %d kB code and data of files", a, f}' "/proc/$daemon/status"; }
peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$daemon/status"; }
descriptors() { find "/proc/$daemon/fd" -mindepth 1 | wc -l; }
cpu_ns() { awk '{ns += $1} END {printf "%.0f\n", ns}' "/proc/$daemon"/task/*/schedstat; }
alive() { kill -0 "$daemon" 2>/dev/null || fail "the daemon has stopped"; }

# sipp_run NAME SCENARIO [SIPP-OPTION...]: runs SIPp from 127.0.0.3 at the daemon, or at
# $sipp_target; false when a call of the scenario failed. Its statistics are in $work/NAME.log.
# SCENARIO is a file in bench/sipp without its .xml, or a path.
sipp_run() {
  local name=$1 scenario=$2
  shift 2
  [[ $scenario == */* ]] || scenario=$sipp_dir/$scenario.xml
  sipp -sf "$scenario" "${sipp_target:-127.0.0.1:5060}" -i 127.0.0.3 -nostdin -timeout 600 \
    -trace_err -error_file "$work/$name.errors" "$@" >"$work/$name.log" 2>&1
}

# successful NAME / failed NAME: the counts of calls in a SIPp run's final screen.
successful() { awk -F'|' '/Successful call/ {gsub(/ /, "", $3); print $3}' "$work/$1.log" | tail -1; }
failed() { awk -F'|' '/Failed call/ {gsub(/ /, "", $3); print $3}' "$work/$1.log" | tail -1; }

# The passwords of the store, and the digest keys made of them in the registrar's realm (RFC 2617
# section 3.2.2.2: with one anyone can answer a challenge of that realm), one a line.
secret_pieces() {
  local login password
  while IFS='=' read -r login password; do
    echo "$password"
    printf '%s:bench:%s' "$login" "$password" | md5sum | cut -d' ' -f1
  done < <(paste -d= <(sed -n 's/^SIP_CONTACT[0-9]*_LOGIN=//p' "$work/store") \
    <(sed -n 's/^SIP_CONTACT[0-9]*_PASSWD=//p' "$work/store"))
}

# Fails when any output of the run holds a secret. Call it after the daemon has stopped.
check_secrets() {
  sleep 1  # For the count of the daemon's output.
  local found secret answered
  read -r secret answered <"$work/secrets.count" || fail "the daemon's output was not searched"
  [ "$secret" -eq 0 ] || fail "the daemon printed a password or a digest key, $secret times"
  [ "$answered" -gt 0 ] || fail "the daemon never answered a challenge, so its secrets were not used"
  found=$(grep -rlaF --exclude=store --exclude='secrets*' -f "$work/secrets" "$work" || true)
  [ -z "$found" ] || fail "a password or a digest key was printed, in: $found"
  note "No password or digest key appears in the daemon's whole output, which answered $answered"
  note "challenges, nor in the $(find "$work" -type f ! -name store ! -name 'secrets*' | wc -l) files of the run."
  note "The output of the run is in $work."
}

# answer_calls N: the user of line N lifts the handset when it rings and puts it down when the far
# end has hung up, in the background for as long as the script runs.
answer_calls() {
  tail -F -n0 "$work/line$1.log" 2>/dev/null | while IFS= read -r text; do
    case $text in
      rg*) press "$1" hd ;;
      bz*) press "$1" hu ;;
    esac
  done &
}
