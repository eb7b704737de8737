# The real drives' blocks read by drevix, checked against hdparm and skdump.
if(WIN32)
  return()  # these run on Linux, against the Linux program
endif()

add_test(NAME peers.realdata_against_hdparm_and_skdump
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cross_check_realdata.py
          $<TARGET_FILE:drevix> ${CMAKE_SOURCE_DIR}/tests/data/realdata)
set_tests_properties(peers.realdata_against_hdparm_and_skdump PROPERTIES TIMEOUT 120)
