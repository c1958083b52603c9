# What scripts/desktop-session and scripts/wayland-session share: the session folder and its
# teardown on every way out, the session and accessibility buses, and the sound server with the
# virtual microphone. Sourced, not run.

# session_open NAME MARK: makes the private session folder ($session, also $XDG_RUNTIME_DIR's
# parent) and arms the teardown. Every process whose environment holds MARK=$session is ended
# with the session, whoever started it.
session_open() {
  session_name="$1"
  session_mark="$2"
  session="$(mktemp -d "${TMPDIR:-/tmp}/nupo-${session_name%-session}-XXXXXX")"
  chmod 700 "$session"
  pids=()
  # Folders of the session kept outside $session (one that another user must be able to use).
  session_dirs=("$session")
  trap session_close EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  export XDG_RUNTIME_DIR="$session/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export "$session_mark=$session"
  # Desktop services in the session (the accessibility bus saves its switch through GSettings)
  # must not write the real user's settings.
  export GSETTINGS_BACKEND=memory
  export NO_AT_BRIDGE=0
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  export GTK_MODULES=gail:atk-bridge
}

session_close() {
  local status=$?
  set +e
  # Newest first: clients before the servers they use, the buses last.
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    kill "${pids[$i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$pid" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
  done
  # Whatever was left behind (a program that forked away, services the buses started): every
  # process that carries this session's mark in its environment.
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"; pid="${pid%/environ}"
    [ "$pid" = "$$" ] && continue
    if grep -qz "^$session_mark=$session\$" "$environ" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null
    fi
  done
  rm -rf "${session_dirs[@]}"
  exit "$status"
}

wait_for() {  # wait_for DESCRIPTION COMMAND...: up to 10 s
  local what="$1"; shift
  for _ in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "$session_name: $what did not come up" >&2
  return 1
}

# Session bus; the AT-SPI bus is started through it.
session_start_buses() {
  dbus-daemon --session --nofork --address="unix:path=$session/bus" --print-pid >"$session/dbus.pid" 2>"$session/dbus.log" &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/bus"
  wait_for "the session bus" dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply / org.freedesktop.DBus.ListNames

  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session/atspi.log" 2>&1 &
    pids+=($!)
    wait_for "the accessibility bus" dbus-send --session --dest=org.a11y.Bus --type=method_call --print-reply /org/a11y/bus org.a11y.Bus.GetAddress
  fi
}

# Sound: a null speaker, and a microphone that is the monitor of the sink "micfeed".
session_start_sound() {
  cat >"$session/pa.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$session/pulse
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=micfeed
load-module module-remap-source source_name=mic master=micfeed.monitor
set-default-sink speaker
set-default-source mic
PA
  pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$session/pa.pa" --use-pid-file=no \
    --system=false --disallow-exit >"$session/pulse.log" 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$session/pulse"
  wait_for "PulseAudio" pactl info
  # Keep audio flowing into the microphone so the first real sound is not delayed.
  pacat --playback --device=micfeed --latency-msec=20 --raw --format=s16le --rate=16000 --channels=1 /dev/zero \
    >"$session/pacat.log" 2>&1 &
  pids+=($!)
}

# Runs the command and exits with its status (the teardown follows through the EXIT trap).
session_run() {
  set +e
  "$@"
  local status=$?
  set -e
  exit "$status"
}
