# The 64-bit Windows program: the same sources, the 64-bit record layouts.
set(DREVIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(DREVIX_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
