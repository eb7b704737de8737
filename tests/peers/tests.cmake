# The real drives' blocks read by drevix, checked against hdparm and skdump.
if(WIN32)
  return()  # these run on Linux, against the Linux program
endif()

add_test(NAME peers.realdata_against_hdparm_and_skdump
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cross_check_realdata.py
          $<TARGET_FILE:drevix> ${CMAKE_SOURCE_DIR}/tests/data/realdata)
set_tests_properties(peers.realdata_against_hdparm_and_skdump PROPERTIES TIMEOUT 120)

# The same blocks read by smartctl: its ATA requests answered from the saved
# blocks by a preloaded library, its JSON document against drevix's for
# attribute names, raw values and strings, family and figures.
enable_language(C)
add_library(drevix_fake_ata_disk MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_ata_disk.c)
target_link_libraries(drevix_fake_ata_disk PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME peers.attributes_against_smartctl
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_against_smartctl.py
          $<TARGET_FILE:drevix> $<TARGET_FILE:drevix_fake_ata_disk>
          ${CMAKE_SOURCE_DIR}/tests/data/realdata
          ${CMAKE_CURRENT_LIST_DIR}/unit_exceptions_drivedb.h)
set_tests_properties(peers.attributes_against_smartctl PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Crafted self-test and summary error logs read by smartctl through the same
# preloaded library: its ata_smart_self_test_log and ata_smart_error_log
# against drevix's, member for member, and its text table of the self-tests
# against the detailed view's.
add_test(NAME peers.logs_against_smartctl
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_logs_against_smartctl.py
          $<TARGET_FILE:drevix> $<TARGET_FILE:drevix_fake_ata_disk>
          ${CMAKE_SOURCE_DIR}/tests/data/realdata/Hitachi_HDS721010CLA632)
set_tests_properties(peers.logs_against_smartctl PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
