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

# The converter's --help, the command lines it refuses and input that is no
# document: a usage text or one line, never a traceback or a file left.
add_test(NAME collectors.converter_usage
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_converter_usage.py ${CMAKE_SOURCE_DIR})
set_tests_properties(collectors.converter_usage PROPERTIES TIMEOUT 60)
