# Run by the Windows build (cmake -P): the manual page as a text a Windows
# user can open in Notepad, UTF-8 with its byte-order mark and CR LF line
# ends. Takes GROFF (the groff program), PAGE (doc/unfcd.1), VERSION (the
# build's version) and OUT.
#
# The page is rendered for Windows (the register W set to 1: its POSIX-only
# parts left out, its Windows-only ones in), and its footer names the
# build's version instead of the last release's.
file(READ "${PAGE}" page)
string(REGEX REPLACE "\n\\.TH UNFCD 1 ([0-9-]+) \"unfcd [^\"]*\"" "\n.TH UNFCD 1 \\1 \"unfcd ${VERSION}\"" page
       "${page}")
string(FIND "${page}" "\"unfcd ${VERSION}\" \"User Commands\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no .TH line to set the version ${VERSION} in")
endif()
file(WRITE "${OUT}.1" "${page}")
execute_process(COMMAND "${GROFF}" -ww -man -Tutf8 -P-cbou -rHY=0 -rW=1 "${OUT}.1"
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE "${OUT}.1")
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${errors}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 mark)
file(WRITE "${OUT}" "${mark}${text}")
