# The Windows program under Wine. The Windows builds (build/win32,
# build/win64) make the programs and the drive probe; the Linux build's ctest
# runs these checks against them, so one summary covers both.
if(WIN32)
  add_executable(drive_probe ${CMAKE_CURRENT_LIST_DIR}/drive_probe.cpp)
  target_link_options(drive_probe PRIVATE -static)
  return()
endif()

set(DREVIX_WIN32_DIR ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
  "The 32-bit Windows build the Wine checks run")
set(DREVIX_WIN64_DIR ${CMAKE_SOURCE_DIR}/build/win64 CACHE PATH
  "The 64-bit Windows build the Wine checks run")
set(wine_checks ${DREVIX_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine_checks.py
  --linux $<TARGET_FILE:drevix> --win32 ${DREVIX_WIN32_DIR}
  --win64 ${DREVIX_WIN64_DIR} --work ${CMAKE_BINARY_DIR}/wine
  --sample ${CMAKE_SOURCE_DIR}/sample)

# One Wine prefix in the build folder, booted once per test run.
add_test(NAME wine.prefix COMMAND ${wine_checks} prefix)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine.shutdown COMMAND ${wine_checks} shutdown)
set_tests_properties(wine.shutdown PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

set(wine_tests)
macro(drevix_wine_test name)
  add_test(NAME wine.${name} COMMAND ${wine_checks} ${ARGN})
  list(APPEND wine_tests wine.${name})
endmacro()

drevix_wine_test(file_mode.sample file-mode ${CMAKE_SOURCE_DIR}/sample)
# The sample drive with a self-test, an error and a statistics log.
drevix_wine_test(file_mode.logs file-mode ${CMAKE_SOURCE_DIR}/tests/data/logs)
file(GLOB realdata_blocks ${CMAKE_SOURCE_DIR}/tests/data/realdata/*/id.bin)
foreach(block ${realdata_blocks})
  get_filename_component(drive_folder ${block} DIRECTORY)
  get_filename_component(drive_name ${drive_folder} NAME)
  drevix_wine_test(file_mode.${drive_name} file-mode ${drive_folder})
endforeach()
foreach(scsi_disk sas_disk sas_disk_exception)
  drevix_wine_test(file_mode.scsi_${scsi_disk} file-mode ${CMAKE_SOURCE_DIR}/tests/data/scsi/${scsi_disk})
endforeach()
drevix_wine_test(file_mode.no_dump_files no-dump-files)
drevix_wine_test(file_mode.file_kinds file-kinds)
drevix_wine_test(help help)
drevix_wine_test(win64.file_mode.sample win64-file-mode ${CMAKE_SOURCE_DIR}/sample)
drevix_wine_test(drive_mode drive-mode)
drevix_wine_test(drive_list drive-list)
drevix_wine_test(drive_names drive-names)
drevix_wine_test(closing_prompt closing-prompt)
drevix_wine_test(unit_tests unit-tests)
drevix_wine_test(manifest manifest)
drevix_wine_test(program_facts program-facts)

set_tests_properties(${wine_tests} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
