# The 32-bit Windows program, the one users get.
set(DREVIX_MINGW_TRIPLET i686-w64-mingw32)
set(DREVIX_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
