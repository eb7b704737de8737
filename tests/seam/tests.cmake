# The seam between the device code and the platform: the device library calls
# only the platform functions device/platform.h lists, and its simulated build
# reaches none of the redirected ones. The Linux build checks its own
# libraries and, when it is there, the 32-bit Windows build's.
if(WIN32)
  return()
endif()

set(seam_check python3 ${CMAKE_CURRENT_LIST_DIR}/check_platform_calls.py
  --source ${CMAKE_SOURCE_DIR})
add_test(NAME seam.linux_platform_calls COMMAND ${seam_check}
  --nm ${CMAKE_NM}
  --device $<TARGET_FILE:drevix_device>
  --device-sim $<TARGET_FILE:drevix_device_sim>
  $<TARGET_FILE:drevix_standin>)
# The console's keys and the shell's open verb: the same lists, their own
# simulated build.
add_test(NAME seam.linux_console_calls COMMAND ${seam_check}
  --nm ${CMAKE_NM}
  --device $<TARGET_FILE:drevix_console>
  --device-sim $<TARGET_FILE:drevix_console_sim>
  $<TARGET_FILE:drevix_standin>)

set(DREVIX_WIN32_DIR ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
  "The 32-bit Windows build the Wine checks run")
find_program(DREVIX_MINGW32_NM i686-w64-mingw32-nm)
find_file(DREVIX_MINGW32_KERNEL32 libkernel32.a PATHS /usr/i686-w64-mingw32/lib
  NO_DEFAULT_PATH)
find_file(DREVIX_MINGW32_SHELL32 libshell32.a PATHS /usr/i686-w64-mingw32/lib
  NO_DEFAULT_PATH)
if(DREVIX_MINGW32_NM AND DREVIX_MINGW32_KERNEL32 AND DREVIX_MINGW32_SHELL32)
  add_test(NAME seam.win32_platform_calls COMMAND ${seam_check}
    --nm ${DREVIX_MINGW32_NM} --windows
    --device ${DREVIX_WIN32_DIR}/libdrevix_device.a
    --device-sim ${DREVIX_WIN32_DIR}/tests/libdrevix_device_sim.a
    ${DREVIX_MINGW32_KERNEL32} ${DREVIX_MINGW32_SHELL32})
  add_test(NAME seam.win32_console_calls COMMAND ${seam_check}
    --nm ${DREVIX_MINGW32_NM} --windows
    --device ${DREVIX_WIN32_DIR}/libdrevix_console.a
    --device-sim ${DREVIX_WIN32_DIR}/tests/libdrevix_console_sim.a
    ${DREVIX_MINGW32_KERNEL32} ${DREVIX_MINGW32_SHELL32})
endif()
