# The JSON document: sample documents from the writer against the schema in
# resources/, and the peer's documents from the emulated disks (fixtures in
# tests/data/peers) against the field names and types the schema takes.
if(WIN32)
  return()  # these run on Linux
endif()

add_executable(drevix_json_sample ${CMAKE_CURRENT_LIST_DIR}/json_sample.cpp
  ${CMAKE_SOURCE_DIR}/fuzz/json_check.cpp)
target_link_libraries(drevix_json_sample drevix_logic)

add_test(NAME json.schema_and_peer_fields
  COMMAND ${DREVIX_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_json.py
          $<TARGET_FILE:drevix_json_sample> ${CMAKE_SOURCE_DIR}/resources/drevix.schema.json
          ${CMAKE_SOURCE_DIR}/tests/data/peers)
set_tests_properties(json.schema_and_peer_fields PROPERTIES TIMEOUT 60)

# Every document the test program's --json runs produce (drive mode on the
# simulated stack, file mode over every real drive) against the schema.
add_test(NAME json.unit_documents
  COMMAND ${DREVIX_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_documents.py
          $<TARGET_FILE:drevix_tests> ${CMAKE_SOURCE_DIR}/resources/drevix.schema.json
          ${CMAKE_BINARY_DIR}/json-documents)
set_tests_properties(json.unit_documents PROPERTIES TIMEOUT 120)
