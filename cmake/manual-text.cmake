# Run by the Windows build (cmake -P): the manual page as a text a Windows
# user can open in Notepad, UTF-8 with its byte-order mark and CR LF line
# ends. Takes GROFF (the groff program), PAGE (doc/unfcd.1) and OUT.
execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbou -rHY=0 "${PAGE}"
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${errors}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 mark)
file(WRITE "${OUT}" "${mark}${text}")
