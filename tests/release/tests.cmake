# The release: the Windows program comes out byte for byte the same from a
# second build elsewhere, and the release folder and its zip hold what they
# should. Run by the Linux build's ctest, against build/win32 and build/win64.
if(WIN32)
  return()
endif()

set(release_checks python3 ${CMAKE_CURRENT_LIST_DIR}/release_checks.py
  --source ${CMAKE_SOURCE_DIR} --win32 ${CMAKE_SOURCE_DIR}/build/win32
  --win64 ${CMAKE_SOURCE_DIR}/build/win64 --work ${CMAKE_BINARY_DIR}/release-checks)

add_test(NAME release.win32_reproducible COMMAND ${release_checks} reproducible)
add_test(NAME release.folder_and_zip COMMAND ${release_checks} package)
# The package check runs scripts/release.sh, which brings build/win32's
# program up to date while the other compares it: one at a time.
set_tests_properties(release.win32_reproducible release.folder_and_zip
  PROPERTIES TIMEOUT 300 RESOURCE_LOCK drevix_win32_program)
