# The Linux program's layout: linked by lld in the order of
# cmake/linux_symbol_order.txt, the functions its common runs execute lie in
# a few 64 KB windows of code, and the order file still names the program's
# functions (a rename, or a new C library, calls for scripts/symbol_order.sh).
if(WIN32 OR NOT DREVIX_HAS_LLD)
  return()
endif()

add_test(NAME layout.run_functions_lie_together
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_symbol_order.py $<TARGET_FILE:drevix>
          ${DREVIX_SYMBOL_ORDER})
set_tests_properties(layout.run_functions_lie_together PROPERTIES TIMEOUT 60)
