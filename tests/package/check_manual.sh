#!/usr/bin/env bash
# Checks a manual page of nupo2 against the program: every option its --help offers is in the
# page, the page has the sections a reader looks for, and groff has nothing to say about it.
#
#   tests/package/check_manual.sh PROGRAM [PAGE]    (without PAGE: the page man finds)
set -euo pipefail
program="$1"
if [ $# -ge 2 ]; then page=(-l "$2"); else page=(nupo2); fi

problems=()
warnings="$(MANWIDTH=100 man --warnings "${page[@]}" 2>&1 >/dev/null)" || true
[ -z "$warnings" ] || problems+=("groff: $warnings")
manual="$(MANWIDTH=100 man "${page[@]}" 2>/dev/null | col -b)"
options="$(HOME=/nonexistent "$program" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z][a-z-]*' |
  grep -oE -- '--[a-z][a-z-]*')"
[ -n "$options" ] || problems+=("$program --help lists no option")
for option in $options; do
  grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$manual" || problems+=("option $option is not in the page")
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DESKTOP ENVIRONMENT FILES; do
  grep -qx "$section" <<<"$manual" || problems+=("no section $section")
done
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}" >&2
  exit 1
fi
