# Real drives in a virtual machine: Debian's kernel in QEMU with emulated
# SATA, IDE, USB and NVMe disks, the Linux program and the reference tools
# run on each.
if(WIN32)
  return()  # these run on Linux, against the Linux program
endif()

add_executable(drevix_vm_probe ${CMAKE_CURRENT_LIST_DIR}/vm_probe.cpp)
target_link_libraries(drevix_vm_probe drevix_logic drevix_device drevix_console
  drevix_standin)
# Its "usb" run answers the bus query as a USB bridge would (vm_probe.cpp).
target_link_options(drevix_vm_probe PRIVATE -static -Wl,--wrap=_Z12QueryBusTypei)

add_test(NAME vm_emulated_drives
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_vm_test.sh
    $<TARGET_FILE:drevix> $<TARGET_FILE:drevix_vm_probe> ${CMAKE_BINARY_DIR}/vm)
set_tests_properties(vm_emulated_drives PROPERTIES TIMEOUT 900
  ENVIRONMENT DREVIX_PYTHON3=${DREVIX_SYSTEM_PYTHON3})
