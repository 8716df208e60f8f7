"""quellis is built with its line editor wherever the system has the editor's header and library:
the editor tests skip themselves where the build has no editor, so a build that leaves it out
on a system that has it would pass them all."""
import ctypes.util
import os
import subprocess
import unittest

from harness import CTRL_D, LINE_EDITOR_LIBRARY, TerminalSender, c_locale_env, main


def header_found(compiler):
    """Whether the compiler of the build finds histedit.h, as the build looks for it."""
    done = subprocess.run([compiler, "-E", "-x", "c++", "-"], input=b"#include <histedit.h>\n",
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return done.returncode == 0


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


class EditorBuiltTest(unittest.TestCase):
    def test_the_editor_is_there_where_the_system_has_it(self):
        if os.environ.get("LINE_EDITOR_OPTION", "ON") == "OFF":
            self.skipTest("built with LINE_EDITOR=OFF")
        compiler = os.environ.get("CXX_COMPILER")
        if not compiler:
            self.skipTest("the build's compiler is not known here (CXX_COMPILER, set by ctest)")
        library = ctypes.util.find_library("edit")
        if library is None or not header_found(compiler):
            self.skipTest("this system lacks the line editor's header or library")
        self.assertTrue(LINE_EDITOR_LIBRARY,
                        f"the system has histedit.h and {library}, yet the build has no editor")
        # And the program loads it at a terminal, where the editor then takes the line.
        terminal = TerminalSender(c_locale_env(TERM="xterm"))
        try:
            terminal.wait_for_editor()
            loaded = mapped_files(terminal.proc.pid)
            terminal.type(CTRL_D)
        finally:
            status, stderr = terminal.finish()
        self.assertEqual((status, stderr), (0, b""))
        self.assertTrue(any(name.startswith(library) for name in loaded),
                        f"{library} is not loaded at a terminal: {sorted(loaded)}")


if __name__ == "__main__":
    main()
