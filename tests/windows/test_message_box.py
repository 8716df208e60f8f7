"""The fatal report as the real message box, on an X server of the test's own (Xvfb) inside its
network namespace: caption, text, icon and the one OK button are checked, the button is clicked,
and a screenshot of the box is kept in the build folder as message_box.png."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import wine_prefix
from wine_prefix import ORVANE_EXE, WinePrefix
from xwd_png import xwd_to_png

from harness import PORT, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
MINGW_CXX = os.environ.get("MINGW_CXX", "")


class MessageBoxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="boxtest.")
        cls.xvfb = None
        cls.wine = None
        try:
            # Xvfb picks a free display number itself and writes it to the pipe.
            read_end, write_end = os.pipe()
            cls.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                 "640x480x24", "-fbdir", cls.work], pass_fds=(write_end,),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                display = ":" + f.readline().strip()
            cls.probe = os.path.join(cls.work, "box_probe.exe")
            subprocess.run([MINGW_CXX, "-static", "-O1", "-o", cls.probe,
                            os.path.join(HERE, "box_probe.cpp")], check=True, timeout=120)
            cls.wine = WinePrefix(display=display)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.wine is not None:
            cls.wine.stop()
        if cls.xvfb is not None:
            cls.xvfb.terminate()  # not kill: Xvfb removes its lock and socket files itself
            try:
                cls.xvfb.wait(timeout=30)
            except subprocess.TimeoutExpired:
                cls.xvfb.kill()
                cls.xvfb.wait(timeout=30)
        shutil.rmtree(cls.work, ignore_errors=True)

    def find_box(self, caption, code):
        """The box's lines from the probe, once a window with that caption is there, after the
        system's text for the error code."""
        found = []

        def probe():
            done = self.wine.run(self.probe, env=self.wine.env, timeout=60,
                                 args=[caption, str(code)])
            found[:] = done.stdout.decode().splitlines()
            return done.returncode == 0

        wait_until(probe, timeout=60, what=f"a window captioned {caption}")
        return [line.split("\t") for line in found]

    def test_bind_failure_shows_the_box(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            holder.bind(("", PORT))
            orvane = subprocess.Popen(self.wine.command(ORVANE_EXE), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=self.wine.env,
                                      preexec_fn=wine_prefix.die_with_test)
            try:
                # Wine fails the bind of a port held without SO_REUSEADDR with WSAEACCES.
                lines = self.find_box("bind()", 10013)
                text = lines[0][1].rstrip("\r\n")
                self.assertNotEqual(text, "")
                self.assertIsNone(orvane.poll(), "the box must wait for its button")
                controls = [line[1:4] for line in lines if line[0] == "control"]
                self.assertIn(["Static", "icon", ""], controls)
                # The system's text, then the number that the guide's troubleshooting goes by.
                self.assertIn(["Static", "-", text + " (10013)"], controls)
                buttons = [line for line in lines if line[0] == "control" and line[1] == "Button"]
                self.assertEqual([line[3] for line in buttons], ["OK"])

                time.sleep(0.5)  # let the box finish drawing before the picture
                with open(os.path.join(self.work, "Xvfb_screen0"), "rb") as f:
                    xwd_to_png(f.read(), os.path.join(os.getcwd(), "message_box.png"))

                left, top, right, bottom = map(int, buttons[0][4].split())
                # On a busy machine a click can be lost (seen about once in ten runs here, with
                # every later click lost too); then the box is given the input focus and its
                # default button, OK, is pressed from the keyboard. Bounded either way.
                x, y = str((left + right) // 2), str((top + bottom) // 2)
                ways = [["mousemove", x, y, "sleep", "0.2", "click", "1"],
                        ["search", "--name", r"^bind\(\)$", "windowfocus", "--sync", "sleep", "0.2",
                         "key", "Return"]] * 3
                for tries, way in enumerate(ways, 1):
                    subprocess.run(["xdotool"] + way, env=self.wine.env, timeout=30,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        out, err = orvane.communicate(timeout=10)
                        break
                    except subprocess.TimeoutExpired:
                        if tries == len(ways):
                            raise
            finally:
                if orvane.poll() is None:
                    orvane.kill()
                    orvane.communicate(timeout=30)
        finally:
            holder.close()
        self.assertEqual((orvane.returncode, out, err), (255, b"", b""))
        how = "its OK button clicked" if tries == 1 else f"attempt {tries}: {' '.join(way)}"
        print(f"\nbox text {text!r}, closed by {how}; screenshot "
              f"{os.getcwd()}/message_box.png", file=sys.stderr)


if __name__ == "__main__":
    wine_prefix.skip_unless_ready("Xvfb", "xdotool")
    if not MINGW_CXX or shutil.which(MINGW_CXX) is None:
        if os.environ.get("CI") == "true":
            print("FAILED: missing the MinGW-w64 compiler for the box probe (under CI a missing "
                  "tool is a failure)")
            sys.exit(1)
        print("skipped: missing the MinGW-w64 compiler for the box probe")
        sys.exit(wine_prefix.SKIP)
    unittest.main()
