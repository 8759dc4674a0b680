#!/usr/bin/env bash
# The test runner's own rules (scripts/test-verdict, which scripts/run-tests calls after every
# CTest run), over made-up CTest logs and JUnit files: which skips the allowed list lets pass,
# which retries and disabled tests fail the run, and that the front end's skipped tests count.
#   test_verdict_test.sh PATH/TO/scripts/test-verdict
set -uo pipefail
verdict=${1:?usage: test_verdict_test.sh PATH/TO/test-verdict}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# CTest's JUnit file with one test case; STATUS is run, notrun (with a <skipped> element) or
# disabled.
ctest_junit() {
  local name=$1 status=$2 out=$3
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuite name="(empty)" tests="2">'
    echo '	<testcase name="Plain.Passes" classname="Plain.Passes" time="0.1" status="run">'
    echo '		<system-out>[  PASSED  ] 1 test.</system-out>'
    echo '	</testcase>'
    echo "	<testcase name=\"$name\" classname=\"$name\" time=\"0\" status=\"$status\">"
    case "$status" in
      notrun)
        echo '		<skipped message="SKIP_RETURN_CODE=77"/>'
        echo '		<system-out>tests/x.cpp:10: Skipped'
        echo 'run only by its parent test'
        echo '[  SKIPPED ] 1 test</system-out>'
        ;;
      disabled) echo '		<system-out>Disabled</system-out>' ;;
      *) echo '		<system-out></system-out>' ;;
    esac
    echo '	</testcase>'
    echo '</testsuite>'
  } >"$out"
}

# Vitest's JUnit file: one passing case and, with SKIPPED, one skipped case of that name.
vitest_junit() {
  local skipped=$1 out=$2
  {
    echo '<?xml version="1.0" encoding="UTF-8" ?>'
    echo '<testsuites name="vitest tests" tests="2">'
    echo '    <testsuite name="src/lists/ListView.test.tsx" tests="2" skipped="1">'
    echo '        <testcase classname="src/lists/ListView.test.tsx" name="ListView &gt; renders" time="0.01">'
    echo '        </testcase>'
    if [ -n "$skipped" ]; then
      echo "        <testcase classname=\"src/lists/ListView.test.tsx\" name=\"$skipped\" time=\"0\">"
      echo '            <skipped/>'
      echo '        </testcase>'
    fi
    echo '    </testsuite>'
    echo '</testsuites>'
  } >"$out"
}

# CTest's LastTest.log: every test passes on its first try, except RETRIED, whose first try
# failed and second passed.
ctest_log() {
  local retried=$1 out=$2
  {
    echo "1/2 Test: Plain.Passes"
    echo "Test Passed."
    if [ -n "$retried" ]; then
      echo "2/2 Test: $retried"
      echo "Test Failed."
      echo "2/2 Test: $retried"
      echo "Test Passed."
    fi
  } >"$out"
}

# One case: NAME, the skipped CTest entry (or ""), its status, the skipped Vitest case (or
# ""), the retried entry (or ""), the allowed list's lines, the flags, the exit status and a
# text the output must hold.
check_case() {
  local name=$1 entry=$2 status=$3 vitest=$4 retried=$5 allowed=$6 flags=$7 want=$8 says=$9
  local dir=$work/$name
  mkdir -p "$dir"
  ctest_junit "${entry:-Plain.Other}" "${status:-run}" "$dir/ctest.xml"
  vitest_junit "$vitest" "$dir/vitest.xml"
  ctest_log "$retried" "$dir/LastTest.log"
  printf '%b\n' "$allowed" >"$dir/allowed.txt"
  local out rc=0
  # shellcheck disable=SC2086
  out=$("$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --vitest "$dir/vitest.xml" \
    --allowed "$dir/allowed.txt" --record "$dir/record.txt" $flags 2>&1) || rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$says" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $want), output should hold \"$says\":"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

child='KilledWriterChild.WritesUntilKilled'
listed="# comment\n$child  child of its parent test"
#          name                  entry   status    vitest              retried        allowed  flags  exit  says
check_case listed-skip           "$child" notrun   ""                  ""             "$listed" --ci  0 "Skipped, as"
check_case unlisted-skip         "$child" notrun   ""                  ""             "# none" --ci   1 "$child (run only by its parent test)"
check_case unlisted-skip-locally "$child" notrun   ""                  ""             "# none" ""     0 "Tests that skipped or are disabled (1)"
check_case partial-name          "$child" notrun   ""                  ""             "KilledWriterChild  a part of the name" --ci 1 "FAILED: on CI a skipped"
check_case pattern-whole-name    "$child" notrun   ""                  ""             "KilledWriterChild\\\\..*  the whole name" --ci 0 "Skipped, as"
check_case no-reason             "$child" notrun   ""                  ""             "$child" --ci   1 "FAILED: on CI a skipped"
check_case retried-on-ci         ""      ""        ""                  "Sales.Retried" "# none" --ci  1 "FAILED: on CI a test that needs a second try"
check_case retried-locally       ""      ""        ""                  "Sales.Retried" "# none" ""    0 "Tests that passed only on their second try (1)"
check_case disabled              "Sales.Later" disabled ""             ""             "# none" --ci   1 "Sales.Later (disabled)"
check_case disabled-listed       "Sales.Later" disabled ""             ""             "Sales\\\\.Later  waits for the printer" --ci 0 "Skipped, as"
check_case vitest-skip           ""      ""        "ListView &gt; grows" ""           "# none" --ci   1 "frontend_unit src/lists/ListView.test.tsx > ListView > grows"
check_case vitest-skip-listed    ""      ""        "ListView &gt; grows" ""           "frontend_unit[[:space:]]src/lists/ListView\\\\.test\\\\.tsx[[:space:]]>[[:space:]]ListView[[:space:]]>[[:space:]]grows  waits for the new list" --ci 0 "Skipped, as"
check_case all-pass              ""      ""        ""                  ""             "# none" --ci   0 ""

# Every Vitest run is counted by the entry its file names: a skip in the run west of UTC only
# fails CI under that entry's name, beside a clean run of the other.
dir=$work/vitest-two-runs
mkdir -p "$dir"
ctest_junit Plain.Other run "$dir/ctest.xml"
ctest_log "" "$dir/LastTest.log"
vitest_junit "" "$dir/vitest-junit-frontend_unit.xml"
vitest_junit "ListView &gt; grows" "$dir/vitest-junit-frontend_unit_west_of_utc.xml"
if "$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null --ci \
  --vitest "$dir/vitest-junit-frontend_unit.xml" \
  --vitest "$dir/vitest-junit-frontend_unit_west_of_utc.xml" >"$dir/out" 2>&1 ||
  ! grep -qF "frontend_unit_west_of_utc src/lists/ListView.test.tsx > ListView > grows" "$dir/out"; then
  echo "FAIL vitest-skip-west-of-utc:"; sed 's/^/    /' "$dir/out"
  failures=$((failures + 1))
else
  echo "ok   vitest-skip-west-of-utc"
fi

# A Vitest run that ran (the log names it) and wrote no results file fails the run; one that
# did not run at all (a filtered run) asks for none.
dir=$work/vitest-no-results
mkdir -p "$dir"
ctest_junit Plain.Other run "$dir/ctest.xml"
ctest_log "" "$dir/LastTest.log"
printf '2/2 Test: frontend_unit_west_of_utc\nTest Passed.\n' >>"$dir/LastTest.log"
if "$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null \
  --vitest "$dir/vitest-junit-frontend_unit_west_of_utc.xml" >"$dir/out" 2>&1 ||
  ! grep -qF "frontend_unit_west_of_utc ran but wrote no results" "$dir/out"; then
  echo "FAIL vitest-run-without-results:"; sed 's/^/    /' "$dir/out"
  failures=$((failures + 1))
else
  echo "ok   vitest-run-without-results"
fi
if ! "$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null \
  --vitest "$dir/vitest-junit-frontend_unit.xml" >"$dir/out" 2>&1; then
  echo "FAIL vitest-run-not-run:"; sed 's/^/    /' "$dir/out"
  failures=$((failures + 1))
else
  echo "ok   vitest-run-not-run"
fi

# Locally, three retried tests pass the run and a fourth fails it (--max 3).
for count in 3 4; do
  dir=$work/retried-$count
  mkdir -p "$dir"
  ctest_junit Plain.Other run "$dir/ctest.xml"
  for i in $(seq 1 "$count"); do
    printf '%s\n' "$i/9 Test: Sales.Retried$i" "Test Failed." "$i/9 Test: Sales.Retried$i" "Test Passed."
  done >"$dir/LastTest.log"
  rc=0
  "$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null --max 3 \
    --record "$dir/record.txt" >"$dir/out" 2>&1 || rc=$?
  want=0 says="Tests that passed only on their second try (3)"
  [ "$count" -eq 4 ] && want=1 says="FAILED: more than 3 tests needed a second try."
  if [ "$rc" -ne "$want" ] || ! grep -qF "$says" "$dir/out"; then
    echo "FAIL retried-$count-locally: exit $rc (want $want)"; sed 's/^/    /' "$dir/out"
    failures=$((failures + 1))
  else
    echo "ok   retried-$count-locally"
  fi
done

# Locally, a test that needed its second try in the run before as well fails the run.
dir=$work/retried-twice
mkdir -p "$dir"
ctest_junit Plain.Other run "$dir/ctest.xml"
ctest_log Sales.Retried "$dir/LastTest.log"
echo "Sales.Retried" >"$dir/record.txt"
if "$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null \
  --record "$dir/record.txt" >"$dir/out" 2>&1 || ! grep -q "in the run before as well" "$dir/out"; then
  echo "FAIL retried-twice-locally:"; sed 's/^/    /' "$dir/out"
  failures=$((failures + 1))
else
  echo "ok   retried-twice-locally"
fi

# A retried test's failed first try: its output (the first and last 20 lines of 45) is added to
# the failures file, and its passing second try's is not.
dir=$work/first-try-output
mkdir -p "$dir"
ctest_junit Plain.Other run "$dir/ctest.xml"
{
  echo "1/2 Test: Sales.Retried"
  echo "Output:"
  echo "----------------------------------------------------------"
  for i in $(seq 1 45); do echo "first try line $i"; done
  echo "<end of output>"
  echo "Test Failed."
  echo "1/2 Test: Sales.Retried"
  echo "Output:"
  echo "----------------------------------------------------------"
  echo "second try line"
  echo "<end of output>"
  echo "Test Passed."
} >"$dir/LastTest.log"
echo "kept from before" >"$dir/failures.txt"
"$verdict" --log "$dir/LastTest.log" --junit "$dir/ctest.xml" --allowed /dev/null \
  --failures "$dir/failures.txt" >"$dir/out" 2>&1
expected=$(
  echo "kept from before"
  echo "--- Sales.Retried, its first try (Test Failed.):"
  for i in $(seq 1 20); do echo "first try line $i"; done
  echo "[... 5 lines ...]"
  for i in $(seq 26 45); do echo "first try line $i"; done
)
if [ "$(cat "$dir/failures.txt")" != "$expected" ]; then
  echo "FAIL first-try-output:"; sed 's/^/    /' "$dir/failures.txt"
  failures=$((failures + 1))
else
  echo "ok   first-try-output"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
