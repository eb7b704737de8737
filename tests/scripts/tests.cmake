# The scripts a user starts first: .ci/run installs only what is missing
# and then runs the tests; scripts/sample.sh builds and shows the samples
# on a terminal without waiting for a key.
if(WIN32)
  return()  # these run on Linux
endif()

add_test(NAME ci.run_installs_only_what_is_missing
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_ci_run.py ${CMAKE_SOURCE_DIR})
set_tests_properties(ci.run_installs_only_what_is_missing PROPERTIES TIMEOUT 120)

add_test(NAME sample.script_on_a_terminal
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_sample_script.py ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/sample-script)
set_tests_properties(sample.script_on_a_terminal PROPERTIES TIMEOUT 300)

add_test(NAME readme.example_outputs
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_readme_examples.py $<TARGET_FILE:drevix>
          ${CMAKE_SOURCE_DIR})
set_tests_properties(readme.example_outputs PROPERTIES TIMEOUT 60)
