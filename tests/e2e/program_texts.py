"""The programs' own texts as common/texts.cpp holds them, for the tests that check a line the
programs print: taken from the table, with a system's words put in, so that no test keeps a copy
of a sentence."""
import os
import re
import unicodedata

TEXTS_CPP = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))), "common", "texts.cpp")
# The table's columns, in the order of enum language.
LANGUAGES = ("en", "ko")

TOKEN = re.compile(r'\s+|//[^\n]*|"((?:[^"\\]|\\.)*)"|(\w+)|([{},])')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}

_rows = None
_words = None


def _literal(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], body)


def _read():
    global _rows, _words
    with open(TEXTS_CPP, encoding="utf-8") as f:
        source = f.read()
    table = source[source.index("TEXTS[TEXT_COUNT] = {"):]
    table = table[table.index("{"):table.index("\n};")]
    rows, depth, row, column = {}, 0, None, None
    for m in TOKEN.finditer(table):
        literal, word, mark = m.groups()
        if mark == "{":
            depth += 1
            if depth == 2:
                row = None
            elif depth == 3:
                columns = [None]
        elif mark == "}":
            if depth == 3:
                rows[row] = columns
            depth -= 1
        elif mark == "," and depth == 3:
            columns.append(None)
        elif literal is not None:
            columns[-1] = (columns[-1] or "") + _literal(literal)
        elif word is not None and depth == 2 and row is None:
            row = word
    _rows = rows
    _words = {name: (posix, windows) for name, posix, windows in re.findall(
        r'\{"(\w+)", (TEXT_\w+), (TEXT_\w+)\}',
        source[source.index("SYSTEM_WORDS[SYSTEM_WORD_COUNT]"):])}
    if not _words:
        raise AssertionError(f"no words of the systems in {TEXTS_CPP}")


def row_text(name, language):
    """The text of row name ("TEXT_SENDING_THROUGH") in language ("en", "ko") as the table
    writes it, its place holders standing; English where the language has none."""
    if _rows is None:
        _read()
    if name not in _rows:
        raise AssertionError(f"no text {name} in {TEXTS_CPP}")
    columns = _rows[name]
    own = columns[LANGUAGES.index(language)]
    return own if own is not None else columns[0]


def system_words(language, system):
    """The words that differ between systems, by their place holders' names, as the programs of
    system ("posix", "windows") say them in language."""
    if _words is None:
        _read()
    return {word: row_text(rows[system == "windows"], language) for word, rows in _words.items()}


def program_text(name, language, system, **values):
    """The text of row name in language as the programs of system print it, line feeds as
    written: the system's words and the values given put in for their place holders, any other
    place holder left as it stands."""
    values = dict(system_words(language, system), **values)
    return re.sub(r"\{(\w+)\}", lambda m: str(values.get(m.group(1), m.group(0))),
                  row_text(name, language))


def columns(line):
    """The columns a terminal takes for a line of text: two for a wide character, one for the
    rest."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
