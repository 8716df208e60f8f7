"""The documents quote the programs' messages as the programs print them: the usage error in
English and in Korean, in the manual pages, the user's guide and the Windows guides, as built for
this channel, and the lines that say where the programs send and listen in each system's words. A text changed in the programs and not in a document, or the other way round, fails
here."""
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

if __name__ == "__main__":
    main()
