# The unit tests of the pure pieces and the error texts, cross-built for Windows with GoogleTest
# built from its sources, for their run under Wine (tests/windows/test_unit.py). MinGW-w64 has no
# GoogleTest package of its own.
set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the programs")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE) # Windows' own threads
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
# Its Notification needs std::mutex, which MinGW-w64's default (win32) thread model lacks: one
# made of a Windows event stands in for it.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC
  -include ${PROJECT_SOURCE_DIR}/cmake/gtest_notification_windows.h)
include(${PROJECT_SOURCE_DIR}/tests/unit/unit_tests.cmake)
list(TRANSFORM UNIT_TESTS PREPEND tests/unit/)
list(TRANSFORM UNIT_TESTS_WINDOWS PREPEND tests/unit/)
add_executable(unit_tests ${UNIT_TESTS} ${UNIT_TESTS_WINDOWS})
target_link_libraries(unit_tests PRIVATE sender_input sender_choice receiver_output common gtest_main)
# What the Windows platform layer finds of the host's interfaces, as Wine shows them.
add_executable(interfaces_probe tests/tools/interfaces_probe.cpp)
target_link_libraries(interfaces_probe PRIVATE platform)
