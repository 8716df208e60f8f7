"""quellis end to end: its texts and its pieces in the locale's character set."""
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (BACKSPACE, CTRL_D, DELETE, ENTER, HOME, KOREAN_CP949, KOREAN_CP949_PIECES,
                     KOREAN_UTF8, KOREAN_UTF8_PIECES, LEFT, MESSAGE_MAX, PROMPT_CP949,
                     PROMPT_UTF8, UP, UTF16_FILE, UTF16_LINES_UTF8, UTF16_TEXT, c_locale_env,
                     datagrams, group_peer, line_editor_missing, main, run_sender, sent_cp949,
                     sent_utf8, session, type_lines)


class LocaleTest(unittest.TestCase):
    """The Korean texts in CP949 where the locale's character set is CP949 or EUC-KR, else UTF-8."""

    @classmethod
    def setUpClass(cls):
        # Locales of our own in a private directory (LOCPATH): nothing is installed system-wide.
        cls.locales = tempfile.mkdtemp(prefix="quellis-locales-")
        if shutil.which("localedef") is None:
            raise unittest.SkipTest("localedef is missing (Debian package locales)")
        # Also EUC-KR's and CP949's character maps under the other names that systems give
        # these codesets (the BSDs' and macOS's eucKR...): the programs see only the codeset's
        # name, which is the map's own.
        # (glibc takes a locale only where its name's codeset is the map's, but for case and
        # punctuation: each is named for its codeset.)
        for codeset in ("eucKR", "euc_kr", "Uhc"):
            source = "CP949" if codeset == "Uhc" else "EUC-KR"
            if not os.path.exists(f"/usr/share/i18n/charmaps/{source}.gz"):
                raise unittest.SkipTest(f"no {source} character map (Debian package locales)")
            with gzip.open(f"/usr/share/i18n/charmaps/{source}.gz", "rt") as f:
                charmap = f.read().replace(f"<code_set_name> {source}\n",
                                           f"<code_set_name> {codeset}\n", 1)
            with open(os.path.join(cls.locales, codeset), "w") as f:
                f.write(charmap)
        for name, charmap in (("ko_KR.cp949", "CP949"), ("ko_KR.euckr", "EUC-KR"),
                              ("ko_KR.utf8", "UTF-8"), ("ko_KR.eucKR", "eucKR"),
                              ("ko_KR.euc_kr", "euc_kr"), ("ko_KR.Uhc", "Uhc")):
            if os.path.exists(os.path.join(cls.locales, charmap)):
                charmap = os.path.join(cls.locales, charmap)
            made = subprocess.run(["localedef", "-i", "ko_KR", "-f", charmap,
                                   os.path.join(cls.locales, name)],
                                  capture_output=True, timeout=120)
            if made.returncode != 0:
                raise unittest.SkipTest(f"localedef {name}: {made.stderr.decode(errors='replace')}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)

    def test_texts_follow_the_character_set(self):
        cp949 = (PROMPT_CP949, sent_cp949)
        utf8 = (PROMPT_UTF8, sent_utf8)
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, cp949),
            ({"LANG": "ko_KR.cp949"}, cp949),
            ({"LC_CTYPE": "ko_KR.EUC-KR"}, cp949),
            ({"LANG": "ko_KR.euckr"}, cp949),
            ({"LANG": "ko_KR.eucKR"}, cp949),  # the codeset as the BSDs and macOS name it
            ({"LANG": "ko_KR.euc_kr"}, cp949),
            ({"LANG": "ko_KR.Uhc"}, cp949),
            ({"LANG": "ko_KR.UTF-8"}, utf8),
            ({"LANG": "ko_KR.CP949", "LC_ALL": "C"}, utf8),
            ({"LANG": "ko_KR.CP949", "LC_CTYPE": "ko_KR.utf8"}, utf8),
            ({"LANG": "xx_XX.CP949"}, utf8),  # no such locale: the C locale
            ({}, utf8),
        ]
        # The same Korean word typed in CP949 and in UTF-8: either goes out as it was typed.
        word_cp949, word_utf8 = "안녕".encode("cp949"), "안녕".encode("utf-8")
        with group_peer() as peer:
            for settings, (prompt, sent) in cases:
                with self.subTest(**settings):
                    env = c_locale_env(LOCPATH=self.locales, **settings)
                    done = run_sender(word_cp949 + b"\n" + word_utf8 + b"\r\n", env=env)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout, session([4, 6], prompt, sent))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 2)],
                                     [word_cp949, word_utf8])

    def test_pieces_end_between_characters_whatever_the_locale(self):
        # The bytes tell the character set, not the locale: a CP949 line in a UTF-8 locale and a
        # UTF-8 line in a CP949 one are cut as in their own.
        cases = [
            ({"LC_ALL": "ko_KR.utf8"}, (PROMPT_UTF8, sent_utf8)),
            ({"LC_ALL": "C.UTF-8"}, (PROMPT_UTF8, sent_utf8)),
            ({"LC_ALL": "ko_KR.CP949"}, (PROMPT_CP949, sent_cp949)),
        ]
        payloads = KOREAN_UTF8_PIECES + KOREAN_CP949_PIECES
        with group_peer() as peer:
            for settings, (prompt, sent) in cases:
                with self.subTest(**settings):
                    env = c_locale_env(LOCPATH=self.locales, **settings)
                    done = run_sender(KOREAN_UTF8 + b"\n" + KOREAN_CP949 + b"\r\n", env=env)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(done.stdout,
                                     session([len(p) for p in payloads], prompt, sent))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 4)], payloads)

    def test_exact_cp949_bytes(self):
        # The texts written out byte by byte, apart from any codec.
        env = c_locale_env(LOCPATH=self.locales, LC_ALL="ko_KR.CP949")
        done = run_sender(b"hello\n", env=env)
        self.assertEqual(done.stdout,
                         b"\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]"
                         b"5 \xb9\xd9\xc0\xcc\xc6\xae\xb8\xa6 "
                         b"\xba\xb8\xb3\xc2\xbd\xc0\xb4\xcf\xb4\xd9.\n"
                         b"\n[\xba\xb8\xb3\xbe \xb5\xa5\xc0\xcc\xc5\xcd]")


    def test_utf16_input_in_the_locales_set(self):
        # UTF-16 input goes out in the character set of the locale: what CP949 lacks as '?'.
        cp949_lines = [line.encode("cp949", errors="replace") for line in UTF16_TEXT if line]
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, cp949_lines),
            ({"LANG": "ko_KR.euckr"}, cp949_lines),
            ({"LANG": "ko_KR.utf8"}, UTF16_LINES_UTF8),
        ]
        with group_peer() as peer:
            for settings, payloads in cases:
                with self.subTest(**settings):
                    done = run_sender(UTF16_FILE, env=c_locale_env(LOCPATH=self.locales, **settings))
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual([data for data, _, _, _ in datagrams(peer, 2)], payloads)

    def test_editor_keeps_bytes_the_locale_cannot_read(self):
        # Typed with the line editor, a byte that is no character of the locale's set is sent
        # as it was typed, not dropped: 0xE9 alone in UTF-8, CP949's 똠 (8C 63) in EUC-KR.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        ttam = "똠".encode("cp949")
        cases = [
            ({"LC_ALL": "C.UTF-8"}, b"a\xe9b", sent_utf8),
            ({"LC_ALL": "C.UTF-8"}, b"\xe9" + "가".encode() + b"\xff", sent_utf8),
            ({"LANG": "ko_KR.euckr"}, ttam, sent_cp949),
            ({"LANG": "ko_KR.euckr"}, ttam + "안".encode("euc-kr") + b"\x80", sent_cp949),
        ]
        for settings, keys, sent in cases:
            with self.subTest(keys=keys, **settings):
                env = c_locale_env(LOCPATH=self.locales, TERM="xterm", **settings)
                # Moved over and recalled, the bytes stay as typed.
                type_lines(self, env, [(keys + ENTER, [keys]), (LEFT + UP + ENTER, [keys])],
                           CTRL_D, sent)

    def test_edited_at_a_terminal(self):
        # The editor moves and erases by character in the locale's character set, and the line
        # goes out in that character set.
        missing = line_editor_missing()
        if missing:
            self.skipTest(missing)
        cases = [
            ({"LC_ALL": "ko_KR.CP949"}, "cp949", sent_cp949),
            ({"LANG": "ko_KR.euckr"}, "euc-kr", sent_cp949),
            ({"LANG": "ko_KR.utf8"}, "utf-8", sent_utf8),
        ]
        for settings, codec, sent in cases:
            # A long line's pieces end between characters of the set it is typed in: after
            # "a" and as many letters of 3 bytes, or of 2, as a full piece holds.
            size = len("가".encode(codec))
            long_line = ("a" + "가" * (MESSAGE_MAX // 2 + 30)).encode(codec)
            cut = 1 + size * ((MESSAGE_MAX - 1) // size)
            keys = [
                ("안녕".encode(codec) + LEFT + b"X" + ENTER, ["안X녕".encode(codec)]),
                ("안녕하세요".encode(codec) + BACKSPACE + LEFT + BACKSPACE + ENTER,
                 ["안녕세".encode(codec)]),
                (UP + HOME + DELETE + ENTER, ["녕세".encode(codec)]),
                (long_line + ENTER, [long_line[:cut], long_line[cut:]]),
            ]
            with self.subTest(**settings):
                env = c_locale_env(LOCPATH=self.locales, TERM="xterm", **settings)
                type_lines(self, env, keys, CTRL_D, sent)


if __name__ == "__main__":
    main()
