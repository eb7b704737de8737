# Cross build of the Windows program with Debian's mingw-w64. Included by the
# per-target toolchain files, which set DREVIX_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${DREVIX_MINGW_PROCESSOR})

# The posix thread model: GoogleTest needs std::mutex, which the win32
# model lacks. The program itself uses no thread, so -static links none in.
foreach(variant -posix "")
  find_program(DREVIX_MINGW_CXX ${DREVIX_MINGW_TRIPLET}-g++${variant})
  find_program(DREVIX_MINGW_CC ${DREVIX_MINGW_TRIPLET}-gcc${variant})
endforeach()
set(CMAKE_CXX_COMPILER ${DREVIX_MINGW_CXX})
set(CMAKE_C_COMPILER ${DREVIX_MINGW_CC})
set(CMAKE_RC_COMPILER ${DREVIX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DREVIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
