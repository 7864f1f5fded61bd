// Every console text and failure message of both programs, byte for byte.
// Console texts are code page 850 (0x81 u-umlaut, 0x94 o-umlaut,
// 0x9A U-umlaut, 0x84 a-umlaut); failure messages are Windows-1252
// (0xFC u-umlaut, 0xF6 o-umlaut). A terminal that takes UTF-8 or ASCII
// gets them in that form, translated on their way out (console.h). A
// literal is split after each escape so that a following hex letter does
// not join it.
#pragma once

#include <string_view>

namespace texts {

// Banner and run
inline constexpr char kNotice[] = "Freie Software der rakemo- und lusivo-Entwickler, 2026";
inline constexpr char kSourceOpened[] = "Quelldatei <";
inline constexpr char kOutputCreated[] = "Ausgabedatei <";
inline constexpr char kSourceFailed[] = "Fehler beim Laden der angegebenen Datei \"";
inline constexpr char kOutputFailed[] = "Fehler beim Anlegen der Ausgabedatei \"";
inline constexpr char kStatistic[] = "Statistik:";
inline constexpr char kBytesConverted[] = " Bytes konvertiert";
inline constexpr char kAddressRanges[] = " Adressbereiche gefunden";

// Help screens: lines shared by both programs
inline constexpr char kMustGiveFiles[] =
    "<Quelldatei> und <Ausgabedatei> m\x81" "ssen immer angegeben werden!";
inline constexpr char kParameters[] = "Parameter:";
inline constexpr char kHelpSwitch[] = "  -h        Zeigt diesen Hilfebildschirm";

// rakemo's title and help screen: two pages, with a pause between them
inline constexpr char kRakemoTitle[] =
    "Intel HEX Format zu TI-TXT Konverter  (Version 1.0)                            ";
inline constexpr std::string_view kRakemoHelpFirstPage[] = {
    "RAKEMO <Quelldatei> <Ausgabedatei> [-h] [-p \"MSP Programmer Parameter\"]",
    kMustGiveFiles,
    "",
    kParameters,
    kHelpSwitch,
    "  -p        Aktiviert den externen MSP430 Bootstrapprogrammer",
    "            Danach m\x81" "ssen die Parameter f\x81" "r den BSL Programmer",
    "            zwischen \"\" angeben werden!",
    "",
    "Parameter des BSL Programmers:",
    "[-h] [-c{Port}] [-p{Datei}] [-w] [-1] [-m{Zahl}] [+ecpvrw]",
    "",
    "  -h        Zeigt die Hilfe des Programmers.",
    "  -c{Port}  Legt den COM-Port fest (z.B. -cCOM2).",
    "  -p{Datei} Gibt eine TI-TXT Datei mit der Interrupttabelle, die als",
    "            Passwort ben\x94" "tigt wird, an (z.B. -pPW.TXT).",
    "  -w        Wartet auf <ENTER> vor Ende des Programms.",
    "  -1        Programmieren und \x9A" "berpr\x81" "fen wird in einem Schritt erledigt.",
    "  -m{Zahl}  Anzahl der L\x94" "schzyklen (z.B. -m20).",
    "",
    ">> Weiter (Enter dr\x81" "cken!) <<",
};

inline constexpr std::string_view kRakemoHelpSecondPage[] = {
    "",
    "Programmablaufsteuerung [+ecpvrw]",
    "  e         Komplettl\x94" "schung",
    "  c         \x9A" "berpr\x81" "fen der L\x94" "schung mittels Datei {Datei}",
    "  p         Programmiere Datei {Datei}",
    "  v         \x9A" "berpr\x81" "fe Programmierung {Datei}",
    "  r         Setzt angeschlossenen MSP430 zur\x81" "ck. Startet Anwendung.",
    "  w         Wartet auf <ENTER> vor Programmende.",
    "Nur angegebene Optionen werden ausgef\x81" "hrt!",
    "",
    "Bei keiner Angabe wird +ecpvr verwendet.",
    "",
};

// lusivo's title and help screen
inline constexpr char kLusivoTitle[] =
    "TI-TXT zu Intel HEX Format Konverter  (Version 1.0)                            ";
inline constexpr std::string_view kLusivoHelp[] = {
    "LUSIVO <Quelldatei> <Ausgabedatei> [-h]",
    kMustGiveFiles,
    "",
    kParameters,
    kHelpSwitch,
};

// The fatal error report: "Exception <kind> in Modul <program> bei <place>."
// and the failure's message on a second line
inline constexpr char kReportException[] = "Exception ";
inline constexpr char kReportInModule[] = " in Modul ";
inline constexpr char kReportAt[] = " bei ";
inline constexpr char kUnknownModule[] = "unbekannt";  // the program, where the system does not name it
inline constexpr char kConvertErrorKind[] = "EConvertError";
inline constexpr char kInOutErrorKind[] = "EInOutError";
inline constexpr char kOutOfMemoryKind[] = "EOutOfMemory";

// Failure messages (Windows-1252)
inline constexpr char kNotAnInteger[] = "' ist kein g\xFC" "ltiger Integerwert";
inline constexpr char kFileNotFound[] = "Datei nicht gefunden";
inline constexpr char kInvalidFileName[] = "Ung\xFC" "ltiger Dateiname";
inline constexpr char kTooManyOpenFiles[] = "Zu viele ge\xF6" "ffnete Dateien";
inline constexpr char kAccessDenied[] = "Dateizugriff verweigert";
inline constexpr char kInOutError[] = "E/A-Fehler ";
inline constexpr char kOutOfMemory[] = "Zu wenig Arbeitsspeicher";
inline constexpr char kSourceAsOutput[] = "Quelldatei und Ausgabedatei sind dieselbe Datei";
inline constexpr char kConsoleAsOutput[] = "Die Ausgabedatei ist die Konsolenausgabe des Programms";

// The console streams where a failure names its file
inline constexpr char kStandardInputName[] = "<Standardeingabe>";
inline constexpr char kStandardOutputName[] = "<Standardausgabe>";

// Hand-off to the programmer
inline constexpr char kProgrammerStarting[] = "MSP430 BSL Programmer starten...";
inline constexpr char kProgrammerShown[] = "BSLDEMO ";
inline constexpr char kProgrammerName[] = "bsldemo";
inline constexpr char kNotExecutable[] = "Nichtausfuehrbare Datei!";
inline constexpr char kProgrammerNotFound[] = "BSLDEMO.EXE nicht gefunden!";
inline constexpr char kFolderNotFound[] = "Verzeichnis nicht gefunden!";
inline constexpr char kPressEnterAfter[] =
    ">> Nach Ende des Programmierens Enter dr\x81" "cken! <<";

}  // namespace texts
