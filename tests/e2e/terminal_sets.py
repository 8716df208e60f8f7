"""The three character sets of a Korean terminal, for the end-to-end tests: an environment in each
locale (the Korean ones compiled into a folder of the run's own, since the machine need not have
them), and what a terminal of each set shows for a text."""

from harness import TerminalOrvane, c_locale_env, korean_locales

# The locale of each terminal, and Python's codec for its set.
LOCALES = {"UTF-8": ("C.UTF-8", None), "CP949": ("ko_KR.CP949", "CP949"),
           "EUC-KR": ("ko_KR.EUC-KR", "EUC-KR")}

def terminal_env(test, charset, **extra):
    """The environment of a terminal whose locale uses the set; skips the test where localedef
    cannot make the locale."""
    name, charmap = LOCALES[charset]
    if charmap is None:
        return c_locale_env(LC_ALL=name, **extra)
    return c_locale_env(LOCPATH=korean_locales(test, charmap), LC_ALL=name, **extra)


def on_each_terminal(test, run):
    """Calls run(orvane, charset) in a subtest for each set, with an orvane on a terminal of that
    set, and checks that it ends with nothing on its standard error."""
    for charset in LOCALES:
        with test.subTest(terminal=charset):
            orvane = TerminalOrvane(terminal_env(test, charset))
            try:
                run(orvane, charset)
            finally:
                test.assertEqual(orvane.stop(), b"")


def escaped(character):
    code = ord(character)
    return (f"\\u{code:04x}" if code <= 0xffff else f"\\U{code:08x}").encode()


def on_terminal(text, charset):
    """The bytes a terminal of the set is given for text (a str of letters, marks, punctuation
    and spaces): each character in the set, or \\uXXXX where the set lacks it. EUC-KR is code page
    949 without its extension, whose pairs hold a byte below A1."""
    if charset == "UTF-8":
        return text.encode()
    shown = b""
    for character in text:
        try:
            encoded = character.encode("cp949")
        except UnicodeEncodeError:
            encoded = None
        if (encoded is not None and charset == "EUC-KR" and len(encoded) == 2 and
                min(encoded) < 0xa1):
            encoded = None
        shown += encoded if encoded is not None else escaped(character)
    return shown
