# The collector example of the README: drevix --json documents turned into
# Prometheus's text format by collectors/drevix_prometheus.py and read by a
# real node_exporter's textfile collector on the loopback address.
if(WIN32)
  return()  # these run on Linux
endif()

add_test(NAME collectors.node_exporter_textfile
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_textfile_collector.py
          $<TARGET_FILE:drevix> ${CMAKE_SOURCE_DIR})
set_tests_properties(collectors.node_exporter_textfile PROPERTIES TIMEOUT 120)
