"""The documents quote the programs' messages as the programs print them: the usage error in
English and in Korean, in the manual pages, the user's guide and the Windows guides, as built for
this channel; they list every option and exit status that --help lists, the manual pages with
the same words (the Windows guides say them in Windows' words); and the lines that say where the
programs send and listen are quoted in each system's words. A text changed in the programs and
not in a document, or the other way round, fails here."""
import os
import re
import subprocess
import unittest

from harness import ORVANE, PORT, QUELLIS, c_locale_env, main
from program_texts import program_text

BUILT = os.environ.get("BUILT_DOCUMENTS", "")


def readable(path):
    """The document's text with the manual pages' font changes and escapes as a reader sees them,
    and every run of white space one space, so that a line broken anywhere still matches."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.endswith(".1"):
        text = re.sub(r"\\f[BIRP]", "", text)
        text = text.replace("\\(dq", '"').replace("\\-", "-").replace("\\~", " ")
        text = re.sub(r"^\.[A-Z]+ ?", "", text, flags=re.M)
    return " ".join(text.split())


# The documents of each language, and the programs whose messages each quotes.
DOCUMENTS = {
    "en": [("man/quellis.1", [QUELLIS]), ("man/orvane.1", [ORVANE]),
           ("docs/windows-readme.txt", [QUELLIS]), ("docs/user-guide.md", [QUELLIS])],
    "ko": [("man/ko/quellis.1", [QUELLIS]), ("man/ko/orvane.1", [ORVANE]),
           ("docs/windows-readme.ko.txt", [QUELLIS]), ("docs/user-guide.md", [QUELLIS])],
}
# The lines that say where the programs send and listen, as each document's language and system
# word them (Windows says network adapter): the document, and the rows it quotes.
SENDS = "TEXT_SENDING_THROUGH"
LISTENS = "TEXT_LISTENING_ON"
WHERE_LINES = [
    ("en", "posix", "man/quellis.1", [SENDS]),
    ("en", "posix", "man/orvane.1", [LISTENS, SENDS]),
    ("en", "posix", "docs/user-guide.md", [SENDS, LISTENS]),
    ("en", "windows", "docs/windows-readme.txt", [SENDS, LISTENS]),
    ("ko", "posix", "man/ko/quellis.1", [SENDS]),
    ("ko", "posix", "man/ko/orvane.1", [LISTENS, SENDS]),
    ("ko", "windows", "docs/windows-readme.ko.txt", [SENDS, LISTENS]),
]
# The lines on standard error that each document quotes whole, with the values it shows them with:
# the documents of a language and system, and the rows with their values.
ONLY_A_VPN = ("TEXT_NOT_SENT_ONLY_VIRTUAL", {"interfaces": "tun0", "interface": "tun0"})
QUOTED_LINES = [
    ("posix", ["man/quellis.1"], "quellis", [
        ONLY_A_VPN,
        ("TEXT_UNKNOWN_INTERFACE",
         {"interface": "eth9", "interfaces": "lo 127.0.0.1, eth0 192.168.1.20, wlan0"}),
        ("TEXT_NOT_SENT_NOT_THERE", {"interface": "eth0"}),
        ("TEXT_NOT_SENT_VIRTUAL_DOWN", {"interface": "tun0"}),
    ]),
    ("posix", ["man/orvane.1"], "orvane", [
        ("TEXT_UNKNOWN_INTERFACE",
         {"interface": "eth9", "interfaces": "lo 127.0.0.1, eth0 192.168.1.20, wlan0"}),
        ("TEXT_LISTENING_REFUSED",
         {"interfaces": "eth25 10.0.25.1 (No buffer space available)"}),
    ]),
    # Windows names its adapters in its own language.
    ("windows", ["docs/windows-readme.txt"], "quellis", [
        ("TEXT_NOT_SENT_ONLY_VIRTUAL", {"interfaces": "VPN", "interface": "VPN"}),
        ("TEXT_NOT_SENT_NOT_THERE", {"interface": {"en": "Ethernet", "ko": "이더넷"}}),
        ("TEXT_NOT_SENT_VIRTUAL_DOWN", {"interface": "VPN"}),
    ]),
    ("windows", ["docs/windows-readme.txt"], "orvane", [
        ("TEXT_LISTENING_REFUSED",
         {"interfaces": {"en": "Ethernet 9 10.0.9.1 (...)", "ko": "이더넷 9 10.0.9.1 (...)"}}),
    ]),
]
# LANGUAGE counts in C.UTF-8, as the system's own programs have it.
LANGUAGES = {"en": c_locale_env(LANG="C.UTF-8"), "ko": c_locale_env(LANG="C.UTF-8", LANGUAGE="ko")}


class QuotedMessagesTest(unittest.TestCase):
    def test_the_usage_error_as_printed(self):
        if not BUILT:
            self.skipTest("BUILT_DOCUMENTS names no build directory")
        for language, documents in DOCUMENTS.items():
            for document, programs in documents:
                for program in programs:
                    with self.subTest(language=language, document=document,
                                      program=os.path.basename(program)):
                        # The port as the documents' example argument: a user's likely mistake.
                        done = subprocess.run([program, str(PORT)], stdin=subprocess.DEVNULL,
                                              capture_output=True, timeout=20,
                                              env=LANGUAGES[language])
                        self.assertEqual(done.returncode, 2, done.stderr)
                        line = " ".join(done.stderr.decode("utf-8").split())
                        self.assertIn(line, readable(os.path.join(BUILT, document)))

    def test_where_the_programs_send_and_listen_in_the_systems_words(self):
        if not BUILT:
            self.skipTest("BUILT_DOCUMENTS names no build directory")
        for language, system, document, rows in WHERE_LINES:
            text = readable(os.path.join(BUILT, document))
            for row in rows:
                with self.subTest(document=document, row=row):
                    # What the line says before its first value.
                    said = program_text(row, language, system,
                                        program="orvane" if row == LISTENS else "quellis")
                    start = " ".join(said.split("{")[0].split())
                    self.assertTrue(start in text, f"{start!r} is not in {document}")

    def test_the_lines_on_standard_error_as_printed(self):
        if not BUILT:
            self.skipTest("BUILT_DOCUMENTS names no build directory")
        for system, documents, program, rows in QUOTED_LINES:
            for english in documents:
                for language in ("en", "ko"):
                    document = english if language == "en" else (
                        english.replace("man/", "man/ko/").replace(".txt", ".ko.txt"))
                    text = readable(os.path.join(BUILT, document))
                    for row, values in rows:
                        with self.subTest(document=document, row=row):
                            said = program_text(row, language, system, program=program, **{
                                name: value[language] if isinstance(value, dict) else value
                                for name, value in values.items()})
                            said = " ".join(said.split())
                            self.assertTrue(said in text, f"{said!r} is not in {document}")

    def test_every_option_and_status_of_the_help(self):
        if not BUILT:
            self.skipTest("BUILT_DOCUMENTS names no build directory")
        for language, documents in DOCUMENTS.items():
            for document, programs in documents:
                if document.endswith(".md"):
                    continue  # the user's guide points to the reference, it does not hold it
                program = ORVANE if "orvane" in document else QUELLIS
                done = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=20, env=LANGUAGES[language])
                self.assertEqual(done.returncode, 0, done.stderr)
                options, statuses = help_lists(done.stdout.decode("utf-8"))
                self.assertTrue(options and statuses, done.stdout)
                shown = readable(os.path.join(BUILT, document))
                for names, words in options:
                    with self.subTest(language=language, document=document, option=names):
                        for name in re.findall(r"--?[a-z]+", names):
                            self.assertIn(name, shown)
                        # The manual pages say it in this system's words, the Windows guides in
                        # Windows'.
                        if document.endswith(".1"):
                            self.assertIn(words[1:], shown)
                for status, words in statuses:
                    with self.subTest(language=language, document=document, status=status):
                        if document.endswith(".1"):
                            self.assertIn(words[1:], shown)
                        else:
                            self.assertIn(" %s " % status.replace("255", "-1"), shown)


def help_lists(usage):
    """The options and the exit statuses that --help lists: each a pair of what stands at the
    left (the option's names, or the status) and its words, the lines of each joined."""
    lists, rows = [], None
    for line in usage.split("\n"):
        if line.startswith("  ") and not line.startswith("   ") and rows is not None:
            left, _, words = line.strip().partition("  ")
            rows.append([left, words.strip()])
        elif line.startswith("   ") and rows:
            rows[-1][1] += " " + line.strip()
        else:
            rows = []
            lists.append(rows)
    lists = [rows for rows in lists if rows]
    return (lists[0], lists[1]) if len(lists) == 2 else (None, None)


if __name__ == "__main__":
    main()
