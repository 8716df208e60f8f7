// Which system this is, for the words the usage texts choose (common/texts.cpp), the keys they
// name, how the shells show the status -1, and the line end the programs end their lines with.
#pragma once

enum system_kind { SYSTEM_POSIX, SYSTEM_WINDOWS };

#ifdef _WIN32
#define THIS_SYSTEM SYSTEM_WINDOWS
#define INTERRUPT_KEY "Ctrl+C"
#define STATUS_MINUS_1 "-1"
#define LINE_END "\r\n" // the system's text files; a datagram's bytes keep their own line feeds
#else
#define THIS_SYSTEM SYSTEM_POSIX
#define INTERRUPT_KEY "Ctrl-C"
#define STATUS_MINUS_1 "255"
#define LINE_END "\n"
#endif
