#!/usr/bin/env bash
# Renders each manual page named with groff's man macros for a UTF-8 terminal, all
# warnings on; fails on any warning or error, naming the page.
set -uo pipefail
command -v groff >/dev/null || { echo "groff is missing (Debian: groff-base)" >&2; exit 1; }
status=0
for page in "$@"; do
  [ -s "$page" ] || { echo "$page: missing or empty" >&2; status=1; continue; }
  out=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  rc=$?
  if [ "$rc" != 0 ] || [ -n "$out" ]; then
    echo "$page: groff said (status $rc):" >&2
    echo "$out" >&2
    status=1
  fi
  # The sections a reader looks for: a file format's page (section 5) has no options.
  sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO")
  [[ $page == *.5 ]] && sections=(NAME DESCRIPTION EXAMPLES "SEE ALSO")
  for section in "${sections[@]}"; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || { echo "$page: no $section section" >&2; status=1; }
  done
done
exit $status
