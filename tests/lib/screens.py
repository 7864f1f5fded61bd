"""The console texts of rakemo and lusivo, typed from their description.

Console texts are code page 850 bytes, failure messages Windows-1252 bytes
(form=HELD); on a terminal whose locale's character set is UTF-8
(form=UTF8) both are UTF-8, on one of any other character set but code
page 850 (form=ASCII) ASCII with the German letters transliterated. Every
console line ends with CR LF. The functions here compose the whole stdout
of a run from those texts, and the line on standard error of a failed run.
"""

import re

HELD, UTF8, ASCII = "held", "utf8", "ascii"
GERMAN = {"ü": "ue", "ö": "oe", "ä": "ae", "ß": "ss", "Ü": "Ue", "Ö": "Oe", "Ä": "Ae"}


def encode(text, form=HELD, held="cp850"):
    """A text of the programs in a console form; held is its code page."""
    if form == UTF8:
        return text.encode("utf-8")
    if form == ASCII:
        return "".join(GERMAN.get(c, c if c < "\x80" else "?") for c in text).encode("ascii")
    return text.encode(held)

CRLF = b"\r\n"
NOTICE = "Freie Software der rakemo- und lusivo-Entwickler, 2026"


def _title(text):
    assert len(text) == 51, text
    line = text + " " * 28
    assert len(line) == 79
    return line


TITLE = {
    "rakemo": _title("Intel HEX Format zu TI-TXT Konverter  (Version 1.0)"),
    "lusivo": _title("TI-TXT zu Intel HEX Format Konverter  (Version 1.0)"),
}

# Each help line with the length its description gives, so a typing slip
# shows at once.
RAKEMO_HELP_FIRST_PAGE = [
    ('RAKEMO <Quelldatei> <Ausgabedatei> [-h] [-p "MSP Programmer Parameter"]', 71),
    ("<Quelldatei> und <Ausgabedatei> müssen immer angegeben werden!", 62),
    ("", 0),
    ("Parameter:", 10),
    ("  -h        Zeigt diesen Hilfebildschirm", 40),
    ("  -p        Aktiviert den externen MSP430 Bootstrapprogrammer", 61),
    ("            Danach müssen die Parameter für den BSL Programmer", 62),
    ('            zwischen "" angeben werden!', 39),
    ("", 0),
    ("Parameter des BSL Programmers:", 30),
    ("[-h] [-c{Port}] [-p{Datei}] [-w] [-1] [-m{Zahl}] [+ecpvrw]", 58),
    ("", 0),
    ("  -h        Zeigt die Hilfe des Programmers.", 44),
    ("  -c{Port}  Legt den COM-Port fest (z.B. -cCOM2).", 49),
    ("  -p{Datei} Gibt eine TI-TXT Datei mit der Interrupttabelle, die als", 68),
    ("            Passwort benötigt wird, an (z.B. -pPW.TXT).", 55),
    ("  -w        Wartet auf <ENTER> vor Ende des Programms.", 54),
    ("  -1        Programmieren und Überprüfen wird in einem Schritt erledigt.", 72),
    ("  -m{Zahl}  Anzahl der Löschzyklen (z.B. -m20).", 47),
    ("", 0),
    (">> Weiter (Enter drücken!) <<", 29),
]
RAKEMO_HELP_SECOND_PAGE = [
    ("", 0),
    ("Programmablaufsteuerung [+ecpvrw]", 33),
    ("  e         Komplettlöschung", 28),
    ("  c         Überprüfen der Löschung mittels Datei {Datei}", 57),
    ("  p         Programmiere Datei {Datei}", 38),
    ("  v         Überprüfe Programmierung {Datei}", 44),
    ("  r         Setzt angeschlossenen MSP430 zurück. Startet Anwendung.", 67),
    ("  w         Wartet auf <ENTER> vor Programmende.", 48),
    ("Nur angegebene Optionen werden ausgeführt!", 42),
    ("", 0),
    ("Bei keiner Angabe wird +ecpvr verwendet.", 40),
    ("", 0),
]
LUSIVO_HELP = [
    ("LUSIVO <Quelldatei> <Ausgabedatei> [-h]", 39),
    ("<Quelldatei> und <Ausgabedatei> müssen immer angegeben werden!", 62),
    ("", 0),
    ("Parameter:", 10),
    ("  -h        Zeigt diesen Hilfebildschirm", 40),
]


def console(*lines, form=HELD):
    """Console lines in code page 850 (or another form), each with its CR LF;
    a line given as bytes as it stands."""
    return b"".join((line if isinstance(line, bytes) else encode(line, form)) + CRLF for line in lines)


def _page(table, form):
    for text, length in table:
        assert len(text) == length, (text, length)
    return console(*(text for text, _ in table), form=form)


def banner(program, form=HELD):
    return console(TITLE[program], NOTICE, "", form=form)


def help_screen(program, form=HELD):
    if program == "rakemo":
        return banner(program, form) + rakemo_help_first_page(form) + rakemo_help_second_page(form)
    return banner(program, form) + _page(LUSIVO_HELP, form)


def rakemo_help_first_page(form=HELD):
    return _page(RAKEMO_HELP_FIRST_PAGE, form)


def rakemo_help_second_page(form=HELD):
    return _page(RAKEMO_HELP_SECOND_PAGE, form)


def _name(name):
    return name.encode("cp850") if isinstance(name, str) else name


def source_opened(source):
    return b"Quelldatei <" + _name(source) + b">" + CRLF


def output_created(output):
    return b"Ausgabedatei <" + _name(output) + b">" + CRLF


def files_opened(program, source, output, form=HELD):
    return banner(program, form) + source_opened(source) + output_created(output)


def statistic(bytes_converted, address_ranges):
    return console(
        "",
        "Statistik:",
        f"  {bytes_converted} Bytes konvertiert",
        f"  {address_ranges} Adressbereiche gefunden",
        "",
    )


def completed(program, source, output, bytes_converted, address_ranges, form=HELD):
    return files_opened(program, source, output, form) + statistic(bytes_converted, address_ranges)


def source_failed(program, source, form=HELD):
    return banner(program, form) + b'Fehler beim Laden der angegebenen Datei "' + _name(source) + b'"' + CRLF


def output_failed(program, source, output, form=HELD):
    return (banner(program, form) + source_opened(source) +
            b'Fehler beim Anlegen der Ausgabedatei "' + _name(output) + b'"' + CRLF)


def hand_off(shown, message=None, form=HELD):
    """The hand-off's lines after a completed run: `shown` is what follows
    "BSLDEMO ", `message` the line of a failed start, if any; each a text,
    or bytes as they stand."""
    shown = shown if isinstance(shown, bytes) else encode(shown, form)
    return (console("MSP430 BSL Programmer starten...", b"BSLDEMO " + shown, "", form=form) +
            (console(message, form=form) if message is not None else b"") +
            console("", ">> Nach Ende des Programmierens Enter drücken! <<", "", form=form))


# The fatal report carries the raise site as 8 hex digits; the driver
# masks them in what the program printed.
MASKED_ADDRESS = b"XXXXXXXX"


def mask_fatal_address(stdout):
    """stdout with the address of the fatal error report, which differs
    from build to build, replaced by MASKED_ADDRESS."""
    return re.sub(rb"(Exception [^\r\n]* bei )[0-9A-F]{8}(\.\n)", rb"\1" + MASKED_ADDRESS + rb"\2", stdout)


def fatal_report(module, kind, message, form=HELD):
    """ "Exception %s in Modul %s bei %p.\\n%s%s" and the console line end;
    the message is Windows-1252 (or UTF-8), or bytes as they stand."""
    text = message if isinstance(message, bytes) else encode(message, form, "cp1252")
    if text and not text.endswith(b"."):
        text += b"."
    return (b"Exception " + kind.encode() + b" in Modul " + module.encode() +
            b" bei " + MASKED_ADDRESS + b".\n" + text + CRLF)


def not_an_integer(character):
    return f"'{character}' ist kein gültiger Integerwert"


def in_out_error(code):
    return {2: "Datei nicht gefunden", 3: "Ungültiger Dateiname",
            4: "Zu viele geöffnete Dateien", 5: "Dateizugriff verweigert"}.get(
                code, f"E/A-Fehler {code}")


def failure_line(program, place, message, period=True):
    """The line on standard error of a run that ended with status 1 or 2:
    program, place (the file, or file:line) and message, in the form
    compilers use. The message is Windows-1252, or bytes as they stand; a
    content or write failure ends it with a period as the report does."""
    text = message if isinstance(message, bytes) else message.encode("cp1252")
    if period and text and not text.endswith(b"."):
        text += b"."
    return program.encode() + b": " + _name(place) + b": " + text + CRLF


def failure_line_problem(program, status, errors):
    """What is wrong with the standard error of a run, or None: nothing
    after a completed run or help, exactly one line naming the program
    after a failed one."""
    if status == 0:
        return None if errors == b"" else f"wrote to standard error: {errors[:300]!r}"
    lines = errors.split(CRLF)
    if len(lines) != 2 or lines[1] != b"" or not lines[0].startswith(program.encode() + b": ") \
            or b"\n" in lines[0]:
        return f"status {status} without one failure line on standard error: {errors[:300]!r}"
    return None
