#!/bin/sh
# Writes the Debian changelog of the package, made from CHANGELOG.md:
#   sh debian-changelog.sh CHANGELOG.md PACKAGE VERSION "NAME <ADDRESS>" OUTPUT
# Every "## VERSION - YYYY-MM-DD" heading becomes an entry and its list
# items the entry's changes. It fails when the newest entry is not VERSION
# (the project's version), so that the package never carries a changelog
# that stops short of it, and on anything it cannot carry over.
set -eu
[ $# -eq 5 ] || { echo "usage: debian-changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT" >&2; exit 2; }
input=$1 package=$2 version=$3 maintainer=$4 output=$5

fail() { echo "$input: $*" >&2; exit 1; }
# OUTPUT is written only when the whole of CHANGELOG.md has been read.
nl='
'
out= newest= trailer=
while IFS= read -r line; do
  case $line in
    "## "*)
      heading=${line#"## "}
      entry=${heading%% - *} iso=${heading#* - }
      [ "$entry" != "$heading" ] && [ -n "$entry" ] || fail "a heading is not \"## VERSION - YYYY-MM-DD\": $line"
      # The date of the release, at noon UTC, in the form dpkg reads.
      date=$(LC_ALL=C date -u -R -d "$iso 12:00:00 UTC" 2>/dev/null) || fail "no date: $line"
      [ "$(date -u -d "$iso" +%F)" = "$iso" ] || fail "the date is not YYYY-MM-DD: $line"
      [ -n "$trailer" ] && out="$out$nl$trailer$nl$nl"
      [ -n "$newest" ] || newest=$entry
      out="$out$package ($entry) unstable; urgency=medium$nl$nl"
      trailer=" -- $maintainer  $date"
      ;;
    "- "*) [ -z "$trailer" ] || out="$out  * ${line#"- "}$nl" ;;
    "  "*) [ -z "$trailer" ] || out="$out    ${line#"  "}$nl" ;;
    "") ;;
    *) [ -z "$trailer" ] || fail "a version holds only list items: $line" ;;
  esac
  # Lines of the changelog stay within 80 columns.
  [ "${#line}" -le 76 ] || [ -z "$trailer" ] || fail "a line longer than 76 characters: $line"
done <"$input"
[ -n "$newest" ] || fail "no version heading \"## VERSION - YYYY-MM-DD\""
[ "$newest" = "$version" ] || fail "the newest version is $newest, the project's is $version"
printf '%s\n%s\n' "$out" "$trailer" >"$output"
