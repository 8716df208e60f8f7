# The unit-test files, one list that both builds read: tests/CMakeLists.txt for this system and
# cmake/windows_unit_tests.cmake for the Windows cross build. Names are relative to tests/unit.

# The pure pieces, run on both systems.
set(UNIT_TESTS
  line_reader_test.cpp line_reader_messages_test.cpp line_reader_utf16_test.cpp
  datagram_line_test.cpp datagram_line_escape_test.cpp datagram_line_charset_test.cpp
  datagram_line_wrap_test.cpp charsets_test.cpp copies_test.cpp listening_test.cpp
  sending_interface_test.cpp chosen_interface_test.cpp virtual_adapter_test.cpp
  route_changes_test.cpp)
# The POSIX platform layer's error texts, the texts' choice of language and the argument reader,
# in the native build.
set(UNIT_TESTS_NATIVE errors_test.cpp texts_test.cpp texts_channel_test.cpp usage_test.cpp)
# The line editor's pure pieces, which only the POSIX platform layer has; the receiver's columns
# against the C library's wcwidth.
set(UNIT_TESTS_POSIX line_editor_typed_test.cpp columns_wcwidth_test.cpp)
# The Windows platform layer's error texts, from FormatMessage, and the bytes its console gets.
set(UNIT_TESTS_WINDOWS error_text_windows_test.cpp console_line_ends_windows_test.cpp)
