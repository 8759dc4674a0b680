# On CI (CI=true in the environment) every tool a test tier needs must be here: without one, a
# tier would skip (exit 77, GTEST_SKIP) or not be registered at all, and the run would stay green
# without having tested it. Configure fails instead, naming what is missing. Locally the tiers
# still skip, and `make test` names the skipped tests (scripts/run-tests).
set(_fv_ci "$ENV{CI}")
string(TOLOWER "${_fv_ci}" _fv_ci)
if(_fv_ci STREQUAL "true" OR _fv_ci STREQUAL "1" OR _fv_ci STREQUAL "yes")
  set(_fv_missing "")
  # Programs found on the PATH.
  foreach(_tool node npm minisign zbarimg xvfb-run)
    find_program(_fv_ci_tool_${_tool} ${_tool})
    if(NOT _fv_ci_tool_${_tool})
      list(APPEND _fv_missing ${_tool})
    endif()
  endforeach()
  # Programs the tests start from a fixed place: the browser of the browser tests, the spooler of
  # the printing tests, the PostgreSQL 15 server of the test cluster (scripts/pg-test-cluster).
  foreach(_path /usr/bin/chromium /usr/sbin/cupsd /usr/sbin/lpadmin
                /usr/lib/postgresql/15/bin/initdb /usr/lib/postgresql/15/bin/pg_ctl)
    if(NOT EXISTS ${_path})
      list(APPEND _fv_missing ${_path})
    endif()
  endforeach()
  if(_fv_missing)
    list(JOIN _fv_missing ", " _fv_missing)
    message(FATAL_ERROR "CI: missing what the tests need: ${_fv_missing} "
                        "(scripts/install-deps installs them)")
  endif()
endif()
