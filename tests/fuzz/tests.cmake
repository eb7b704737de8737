# The fuzz targets (fuzz/), built only by clang in the sanitizer build, and a
# short run of each as a test. scripts/fuzz.sh runs them for longer. The
# sense-data target reads the Linux stand-in's decoding, the drive database
# target the database reader over hostile files.
if(DREVIX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT WIN32)
  add_library(drevix_fuzz_harness STATIC ${CMAKE_SOURCE_DIR}/fuzz/fuzz_harness.cpp)
  target_link_libraries(drevix_fuzz_harness PUBLIC drevix_test_support)
  set(DREVIX_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs as a test")
  foreach(target file_mode drive_mode json_run command_line sense_data drive_database)
    add_executable(fuzz_${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}_fuzz.cpp)
    target_link_libraries(fuzz_${target} drevix_fuzz_harness)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz_${target}
             COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh ${target}
                     ${DREVIX_FUZZ_SECONDS} ${CMAKE_BINARY_DIR})
  endforeach()
endif()
