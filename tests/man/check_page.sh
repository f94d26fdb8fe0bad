#!/bin/sh
# check_page.sh PAGE VERSION  renders the manual page as man(1) shows it and
# fails on any warning of the formatter, when a section the page must have
# is missing (section 1: the sections a program's page is read by; section
# 5: NAME, DESCRIPTION, SEE ALSO), or when its title line names another
# release than VERSION.
set -u
page=$1
version=$2
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$page: the formatter warns:"
  echo "$warnings"
  exit 1
fi
case "$page" in
  *.1) need="NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES EXIT_STATUS EXAMPLES SEE_ALSO" ;;
  *) need="NAME DESCRIPTION SEE_ALSO" ;;
esac
status=0
if ! grep -q "^\.TH .* \"reportwriter $version\" " "$page"; then
  echo "$page: the title line does not name reportwriter $version"
  status=1
fi
for s in $need; do
  title=$(echo "$s" | tr _ ' ')
  if ! grep -q "^\.SH \"\{0,1\}$title\"\{0,1\}\$" "$page"; then
    echo "$page: no section $title"
    status=1
  fi
done
exit $status
