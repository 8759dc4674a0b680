#!/usr/bin/env bash
# The test runner itself (scripts/run-tests) over a small CTest project of made-up entries: the
# runs across the workspaces' midnight really move the clock to 20 minutes before and 2 minutes
# after midnight in Asia/Karachi, a dated entry that fails only past midnight fails the run, and
# a Vitest run that writes no results fails it.
#   run_tests_test.sh PATH/TO/SOURCE PATH/TO/libfv_clock_shift.so
set -uo pipefail
source_dir=${1:?usage: run_tests_test.sh SOURCE_DIR CLOCK_SHIFT_LIB}
clock_lib=${2:?usage: run_tests_test.sh SOURCE_DIR CLOCK_SHIFT_LIB}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A project of its own: the runner and its verdict as they are, a preset like the real one, and
# the entries one case asks for (CMake text in ENTRIES).
make_project() {
  local dir=$1 entries=$2
  mkdir -p "$dir/scripts" "$dir/tests" "$dir/build/tools/clock_shift"
  cp "$source_dir/scripts/run-tests" "$source_dir/scripts/test-verdict" "$dir/scripts/"
  echo "# none" >"$dir/tests/allowed-skips.txt"
  ln -s "$clock_lib" "$dir/build/tools/clock_shift/libfv_clock_shift.so"
  cat >"$dir/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [{ "name": "default", "generator": "Ninja", "binaryDir": "${sourceDir}/build" }],
  "testPresets": [{ "name": "default", "configurePreset": "default", "execution": { "timeout": 60 } }]
}
JSON
  {
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(runner_case NONE)"
    echo "enable_testing()"
    echo "add_test(NAME plain COMMAND true)"
    printf '%s\n' "$entries"
  } >"$dir/CMakeLists.txt"
  (cd "$dir" && cmake --preset default >/dev/null 2>&1) || {
    echo "FAIL: the case's project does not configure"
    exit 1
  }
}

# Runs the runner as CI does; prints its exit status.
run_as_ci() {
  local dir=$1 rc=0
  # The runner's own defaults, whatever the run around this one set (its build folder, its zone,
  # its clock shift).
  (cd "$dir" && env -u BUILD_DIR -u FV_CLOCK_ZONE -u FV_CLOCK_RUNS -u FV_MAX_RETRIED -u LD_PRELOAD \
    -u FV_CLOCK_SHIFT CI=true FV_TEST_TMPDIR=disk scripts/run-tests 2 >"$dir/out" 2>&1) || rc=$?
  echo "$rc"
}

report() {
  local name=$1 ok=$2 dir=$3
  if [ "$ok" = 1 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name:"
    sed 's/^/    /' "$dir/out" | tail -40
    failures=$((failures + 1))
  fi
}

# 1. The clock of each run: the main run's, then 23:40 and 00:02 in Karachi.
dir=$work/clock
make_project "$dir" "add_test(NAME probe COMMAND sh -c \"date +%s >> '$dir/moments'\")
set_tests_properties(probe PROPERTIES LABELS dated)"
rc=$(run_as_ci "$dir")
mapfile -t moments <"$dir/moments" 2>/dev/null || moments=()
seen=""
for at in "${moments[@]}"; do seen+="$(TZ=Asia/Karachi date -d "@$at" +%H:%M) "; done
ok=0
if [ "$rc" = 0 ] && [ ${#moments[@]} -eq 3 ]; then
  before=$(TZ=Asia/Karachi date -d "@${moments[1]}" +%H%M)
  after=$(TZ=Asia/Karachi date -d "@${moments[2]}" +%H%M)
  # The run before midnight is still the day before in UTC as well; the one after is the
  # new day in Karachi while UTC is on the day before.
  day_k=$(TZ=Asia/Karachi date -d "@${moments[2]}" +%F)
  day_u=$(TZ=UTC date -d "@${moments[2]}" +%F)
  if [ "$before" -ge 2338 ] && [ "$before" -le 2342 ] && [ "${after#0}" -ge 1 ] &&
    [ "${after#0}" -le 4 ] && [ "$day_k" != "$day_u" ]; then ok=1; fi
fi
echo "clock of the runs (Karachi): $seen(exit $rc)" >>"$dir/out"
report "clock-runs-cross-karachi-midnight" "$ok" "$dir"

# 2. A dated entry that fails only once the workspace's day has turned fails the run.
dir=$work/past-midnight
make_project "$dir" "add_test(NAME probe COMMAND sh -c \"test \\\$(TZ=Asia/Karachi date +%H) != 00\")
set_tests_properties(probe PROPERTIES LABELS dated)"
rc=$(run_as_ci "$dir")
ok=0
[ "$rc" != 0 ] && grep -q "a dated test failed with the clock after midnight" "$dir/out" && ok=1
report "dated-failure-past-midnight-fails-the-run" "$ok" "$dir"

# 3. A Vitest run (label vitest) that writes no results file fails the run.
dir=$work/vitest-silent
make_project "$dir" "add_test(NAME frontend_unit_somewhere COMMAND true)
set_tests_properties(frontend_unit_somewhere PROPERTIES LABELS vitest)"
rc=$(run_as_ci "$dir")
ok=0
[ "$rc" != 0 ] && grep -q "frontend_unit_somewhere ran but wrote no results" "$dir/out" && ok=1
report "vitest-run-without-results-fails-the-run" "$ok" "$dir"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
