#!/usr/bin/env bash
# A manual page and its program's --help name the same options: every option the help lists is described in
# the page's OPTIONS section, and the page describes none that the program does not have.
#
#   help_agrees.sh <program> <page.scd>
set -euo pipefail
program=${1:?usage: help_agrees.sh <program> <page.scd>}
page=${2:?usage: help_agrees.sh <program> <page.scd>}

# -h, --name and --name=word (a fixed value is part of the option; an upper-case placeholder is not).
options() { grep -oE '(^|[^a-z-])(-h|--[a-z][a-z-]*[a-z](=[a-z]+)?)' | grep -oE -- '-h$|--.*' | sort -u; }

help_text=$("$program" --help 2>&1) || { echo "$program --help failed: $help_text" >&2; exit 1; }
from_help=$(grep -E '^ +-' <<<"$help_text" | sed -E 's/^ +//; s/  .*//' | options)
from_page=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep -E '^\*-' | options)
[ -n "$from_help" ] || { echo "no options found in $program --help" >&2; exit 1; }
if [ "$from_help" != "$from_page" ]; then
  echo "$(basename "$page") and $program --help differ (< help only, > page only):" >&2
  diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]' >&2
  exit 1
fi
echo "$(basename "$page"): the same $(wc -l <<<"$from_help") options as --help"
