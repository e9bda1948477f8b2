#!/bin/sh
# After a suite has run: each test case that skipped, once, with the reason it gave (CTest says
# only "(Skipped)"). $1: the build folder.
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /: Skipped$/ { why = ""; reading = 1; next }
  reading && /^\[  SKIPPED \] / {
    if (!seen[$4]++) told[++n] = "  " $4 ": " why
    reading = 0
    next
  }
  reading { why = why (why == "" ? "" : " ") $0 }
  END {
    if (n == 0) exit
    print "Skipped, and why:"
    for (i = 1; i <= n; ++i) print told[i]
  }
' "$log"
