#!/usr/bin/env bash
# The Debian package as a person meets it, on this machine (as root or with sudo): built from
# the tree, checked by lintian and the metadata validators, installed with apt, run from
# /usr/bin, started in a private desktop session until its icon is in the tray, purged, and
# checked that nothing of it is left. It leaves the machine as it found it, except for the
# packages apt brought in for nupo2, and refuses to run where nupo2 is installed already.
#
#   tests/package/install_test.sh       (scripts/test package runs it)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

# ---- inside the desktop session: nupo2 from /usr/bin until its icon is in the tray ----------
if [ "${1:-}" = --in-session ]; then
  home="$2"
  shot="$3"
  log="$home/nupo2.log"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp" \
    /usr/bin/nupo2 >"$log" 2>&1 &
  pid=$!
  tray_has_icon() {  # a window of class nupo2 inside the tray host's panel
    xwininfo -root -tree 2>/dev/null | awk '
      /\("panel" "trayer"\)/ { match($0, /^ */); depth = RLENGTH; inside = 1; next }
      inside { match($0, /^ */); if (RLENGTH <= depth) inside = 0; else if (/\("nupo2" /) found = 1 }
      END { exit !found }'
  }
  found=no
  for _ in $(seq 1 150); do
    if tray_has_icon; then found=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$found" = yes ] && sleep 0.5 && import -window root "$shot"
  kill -TERM "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  if [ "$found" != yes ]; then
    echo "no icon of nupo2 in the tray; it said:" >&2
    cat "$log" >&2
    exit 1
  fi
  # A quit by SIGTERM is an orderly one.
  if [ "$status" -ne 0 ]; then
    echo "nupo2 ended with status $status on SIGTERM; it said:" >&2
    cat "$log" >&2
    exit 1
  fi
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install test: needs root or sudo to install the package" >&2
  exit 1
fi
package_status() {  # empty, or dpkg's status of nupo2 while any of it is on the machine
  local status
  status="$(dpkg-query -W -f='${Status}' nupo2 2>/dev/null || true)"
  [[ "$status" == *not-installed ]] || printf '%s' "$status"
}
if [ -n "$(package_status)" ]; then
  echo "install test: nupo2 is installed on this machine already; it would be removed, so the" \
       "test does not run (apt-get purge nupo2 first)" >&2
  exit 1
fi

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one line for each, the failure's output below it
  local what="$1"; shift
  local output
  if output="$("$@" 2>&1)"; then
    passed=$((passed + 1))
    echo "PASS  $what"
  else
    failed=$((failed + 1))
    echo "FAIL  $what"
    [ -n "$output" ] && sed 's/^/      /' <<<"$output"
  fi
  return 0
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# ---- the package ------------------------------------------------------------------------------
scripts/package
version="$(dpkg-parsechangelog -S Version)"
deb="$(ls build/package/nupo2_"$version"_*.deb)"
work="$(mktemp -d "${TMPDIR:-/tmp}/nupo2-install-test-XXXXXX")"
installed=no
cleanup() {
  local status=$?
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q nupo2 >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Errors fail; each warning is shown, with lintian's explanation.
lintian_status=0
lintian --fail-on error --info "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
check "lintian: no errors" test "$lintian_status" -eq 0
grep -v -e '^N: *$' -e '^running with root privileges' "$work/lintian.log" | sed 's/^/      /' || true

contents() {  # the package's paths, without the leading dot
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||'
}
has_files() {
  local list missing=()
  list="$(contents)"
  for path in "$@"; do grep -qxF "$path" <<<"$list" || missing+=("$path"); done
  [ ${#missing[@]} -eq 0 ] || { printf 'missing: %s\n' "${missing[@]}"; return 1; }
}
icons=(/usr/share/icons/hicolor/scalable/apps/dev.nupo.nupo2.svg)
for size in 16 22 24 32 48 64 128 256 512; do
  icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/dev.nupo.nupo2.png")
done
check "the package holds the program, its helper, entries, metadata, icons, manual, licence" \
  has_files /usr/bin/nupo2 /usr/libexec/nupo2/nupo2-child-guard \
  /usr/share/applications/dev.nupo.nupo2.desktop /usr/share/metainfo/dev.nupo.nupo2.metainfo.xml \
  /usr/share/nupo2/autostart/dev.nupo.nupo2.desktop /usr/share/man/man1/nupo2.1.gz \
  /usr/share/doc/nupo2/copyright "${icons[@]}"
no_login_start() {
  ! contents | grep -E '^/etc/xdg/autostart|^/etc/'
}
check "nothing starts at login unless the user asks: no system autostart entry" no_login_start
depends_on_runtime_loads() {
  local depends missing=()
  depends="$(dpkg-deb -f "$deb" Depends)"
  for p in libqt6gui6 libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
           gstreamer1.0-pulseaudio at-spi2-core mecab-ipadic-utf8 qt6-wayland; do
    grep -qE "(^|[ ,|])$p( |,|$)" <<<"$depends" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || { echo "Depends: $depends"; printf 'not depended on: %s\n' "${missing[@]}"; return 1; }
}
check "Depends names the libraries and what is loaded at run time" depends_on_runtime_loads

# The metadata as installed, tested against each other.
mkdir -p "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
hardened() {  # Debian's hardening flags reached both programs
  local program dynamic
  for program in usr/bin/nupo2 usr/libexec/nupo2/nupo2-child-guard; do
    dynamic="$(readelf -d "$work/tree/$program")"
    grep -q 'FLAGS_1.*NOW.*PIE' <<<"$dynamic" || { echo "$program: not PIE with BIND_NOW"; return 1; }
    grep -q GNU_RELRO <<<"$(readelf -lW "$work/tree/$program")" || { echo "$program: no RELRO"; return 1; }
  done
  dynamic="$(nm -D "$work/tree/usr/bin/nupo2")"
  grep -q '__stack_chk_fail' <<<"$dynamic" || { echo "nupo2: no stack protector"; return 1; }
  grep -q '_chk@' <<<"$dynamic" || { echo "nupo2: no fortified calls"; return 1; }
}
check "both programs are built hardened (PIE, full RELRO, stack protector, fortify)" hardened
silent() {  # passes when the command succeeds and prints nothing but a success line
  local output
  output="$("$@" 2>&1)" || { echo "$output"; return 1; }
  output="$(grep -v '^✔ Validation was successful\.$' <<<"$output" || true)"
  [ -z "$output" ] || { echo "$output"; return 1; }
}
check "appstreamcli validate: the metainfo without a message" \
  silent appstreamcli validate --no-net --pedantic "$work/tree/usr/share/metainfo/dev.nupo.nupo2.metainfo.xml"
check "appstreamcli validate-tree: metainfo, desktop entry and icon agree" \
  silent appstreamcli validate-tree --no-net "$work/tree"
check "desktop-file-validate: the desktop entry and the start-at-login entry" \
  silent desktop-file-validate "$work/tree/usr/share/applications/dev.nupo.nupo2.desktop" \
  "$work/tree/usr/share/nupo2/autostart/dev.nupo.nupo2.desktop"
png_sizes_match() {
  local size actual
  for size in 16 22 24 32 48 64 128 256 512; do
    actual="$(identify -format '%wx%h' "$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/dev.nupo.nupo2.png")"
    [ "$actual" = "${size}x${size}" ] || { echo "${size}x${size}: the PNG is $actual"; return 1; }
  done
}
check "each PNG icon has the size of its folder" png_sizes_match

# ---- installed with apt -----------------------------------------------------------------------
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "$root/$deb"
}
installed=yes
if ! apt_install >"$work/apt.log" 2>&1; then
  # A fresh machine may not know the dependencies' versions yet.
  "${sudo[@]}" apt-get update -q >>"$work/apt.log" 2>&1 || true
  if ! apt_install >>"$work/apt.log" 2>&1; then
    cat "$work/apt.log" >&2
    echo "install test: apt-get install ./$deb failed" >&2
    exit 1
  fi
fi
echo "PASS  apt-get install ./$deb"
passed=$((passed + 1))

home="$work/home"
mkdir -p "$home/tmp"
as_user() {  # the installed program with private folders, so nothing of root's is touched
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp" "$@"
}
check "nupo2 is found on PATH in /usr/bin" test "$(command -v nupo2)" = /usr/bin/nupo2
version_line() {
  local out
  out="$(as_user /usr/bin/nupo2 --version)"
  [ "$(head -n1 <<<"$out")" = "nupo2 (nupo 2) $version" ] || { echo "$out"; return 1; }
}
check "nupo2 --version names the package's version" version_line
self_check() {
  local out
  out="$(as_user /usr/bin/nupo2 --self-check)" || { echo "$out"; return 1; }
  grep -q '^nupo-2 self-check OK ' <<<"$out" || { echo "$out"; return 1; }
}
check "nupo2 --self-check passes" self_check
man_finds_the_page() {
  [ "$(man -w nupo2)" = /usr/share/man/man1/nupo2.1.gz ] || { man -w nupo2; return 1; }
}
check "man finds the manual page nupo2(1)" man_finds_the_page
check "the manual page has every option of --help and its sections" \
  tests/package/check_manual.sh /usr/bin/nupo2
shot="$root/build/package/tray.png"
check "nupo2 from /usr/bin shows its icon in the tray of a desktop session" \
  scripts/desktop-session "$root/tests/package/install_test.sh" --in-session "$home" "$shot"

# ---- purged -----------------------------------------------------------------------------------
dpkg-query -L nupo2 >"$work/files"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q nupo2 >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log" >&2
  exit 1
}
installed=no
check "apt-get purge nupo2" true
nothing_left() {
  local path left=()
  while IFS= read -r path; do
    [ -z "$path" ] || [ "$path" = /. ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      # A folder stays only while another package has it too.
      dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
    elif [ -e "$path" ] || [ -L "$path" ]; then
      left+=("$path")
    fi
  done <"$work/files"
  [ -z "$(package_status)" ] || left+=("dpkg still has nupo2: $(package_status)")
  [ ${#left[@]} -eq 0 ] || { printf 'left: %s\n' "${left[@]}"; return 1; }
}
check "no file or folder of the package is left" nothing_left

finish
