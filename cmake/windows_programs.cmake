# quellis.exe and orvane.exe, cross-built from this same tree with MinGW-w64 where it is installed,
# for the tests under Wine. WINDOWS_PROGRAMS_DIR is where they land, empty when they are not built.
option(WINDOWS_PROGRAMS "Also cross-build the Windows programs where MinGW-w64 is installed" ON)
set(WINDOWS_PROGRAMS_DIR "")
find_program(MINGW_W64_CXX x86_64-w64-mingw32-g++)
if(WINDOWS_PROGRAMS AND NOT MINGW_W64_CXX)
  # Elsewhere the Windows tests then report themselves skipped; CI must not pass without them.
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "CI: x86_64-w64-mingw32-g++ not found; install MinGW-w64 "
                        "(Debian: g++-mingw-w64-x86-64) or configure with -DWINDOWS_PROGRAMS=OFF")
  endif()
  message(STATUS "x86_64-w64-mingw32-g++ not found: the Windows programs are not built")
endif()
if(WINDOWS_PROGRAMS AND MINGW_W64_CXX)
  include(ExternalProject)
  set(WINDOWS_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/windows)
  # The unit tests are built beside the programs where GoogleTest's sources are there to build
  # them with (Debian: googletest); their run reports itself skipped elsewhere.
  set(windows_unit_tests OFF)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(windows_unit_tests ON)
  endif()
  ExternalProject_Add(windows_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${WINDOWS_PROGRAMS_DIR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DWERROR=${WERROR} -DBUILD_TESTING=OFF
               -DWINDOWS_UNIT_TESTS=${windows_unit_tests}
               ${CHANNEL_ARGUMENTS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON) # the sources are this tree's own: let the inner build see every change
endif()
