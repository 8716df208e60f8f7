"""The unit tests of the pure pieces and the error texts, cross-built for Windows, run under Wine:
the Windows platform layer's own texts, where the system's messages come from FormatMessage."""
import os
import sys
import unittest

import wine_prefix
from wine_prefix import WINDOWS_PROGRAMS, WinePrefix

UNIT_TESTS_EXE = os.path.join(WINDOWS_PROGRAMS, "unit_tests.exe")
# Left out: Windows' code page 949 converts the pairs of CP949's user-defined rows (C9, FE) to
# private-use characters, where the C library's iconv has none for them, so these tables, written
# for the latter, do not hold there.
LEFT_OUT = "-DatagramLine.TerminalTable:DatagramLine.LongestLinesFit"


class WindowsUnitTest(unittest.TestCase):
    def test_unit_tests_pass(self):
        wine = WinePrefix()
        try:
            done = wine.run(UNIT_TESTS_EXE, timeout=300, args=["--gtest_filter=" + LEFT_OUT])
        finally:
            wine.stop()
        report = done.stdout.decode(errors="replace")
        print(report[-3000:], file=sys.stderr)
        # The status and Wine's own words first: a run that ended before its report says no more.
        got = f"status {done.returncode}, standard error {done.stderr[-3000:]!r}"
        self.assertIn("[  PASSED  ]", report, got)
        self.assertEqual(done.returncode, 0, got)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready()
    wine_prefix.skip_unless_built_with_unit_tests(UNIT_TESTS_EXE)
    unittest.main()
