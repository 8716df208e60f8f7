# Writes a text for a Windows user: with CR LF line ends, so that every Notepad shows its lines,
# and, where MARK is ON, the UTF-8 byte order mark, without which an older Notepad reads Korean
# in the ANSI code page.
#   cmake -DSOURCE=FILE -DTARGET=FILE -DMARK=ON|OFF -P windows-text.cmake
file(READ ${SOURCE} text)
string(REPLACE "\n" "\r\n" text "${text}")
set(mark "")
if(MARK)
  string(ASCII 239 187 191 mark)
endif()
file(WRITE ${TARGET} "${mark}${text}")
