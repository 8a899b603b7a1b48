#!/usr/bin/env bash
# Run by ctest after the tests (CTestCustom.cmake): ctest names a test it skipped but not why,
# so this says it once for each reason, with the tests it skipped. The reason is the test's own
# line: a script's "skipped: ..." or the one under GoogleTest's "Skipped".
# bash skip_reasons.sh BUILD-DIR
# ctest renames the run's log to LastTest.log only after this command, which must not fail it.
log=$1/Testing/Temporary/LastTest.log.tmp
[ -f "$log" ] || log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
     /^skipped: / { add(substr($0, 10)) }
     /: Skipped$/ { if ((getline line) > 0) add(line) }
     function add(reason) {
       if (!(reason in tests)) { order[++reasons] = reason; tests[reason] = "" }
       if (index(" " tests[reason] " ", " " test " ") == 0)
         tests[reason] = tests[reason] (tests[reason] == "" ? "" : " ") test
     }
     END {
       if (reasons == 0) exit
       print "Why tests were skipped:"
       for (i = 1; i <= reasons; i++) {
         n = split(tests[order[i]], names, " ")
         print "  " order[i] " (" n (n == 1 ? " test" : " tests") "):"
         print "    " tests[order[i]]
       }
     }' "$log"
exit 0
