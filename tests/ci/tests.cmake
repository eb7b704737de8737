# .ci/run: apt only where a listed package is missing, the tests after.
if(WIN32)
  return()  # runs on Linux
endif()

add_test(NAME ci.run_installs_only_what_is_missing
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_ci_run.py ${CMAKE_SOURCE_DIR})
set_tests_properties(ci.run_installs_only_what_is_missing PROPERTIES TIMEOUT 120)
