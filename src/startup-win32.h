// The start-up on Windows, where no shell expands masks: the program splits
// its own command line, so that it knows which wildcards stood in quotes.
#ifndef UNFCD_STARTUP_WIN32_H_
#define UNFCD_STARTUP_WIN32_H_

#include "startup.h"
#include "words.h"

#include <string>
#include <string_view>
#include <vector>

// Splits a command line (in UTF-8) into argument 0 and the user's words.
//
// Argument 0, the program's path, runs to the first blank or tab outside
// double quotes; the double quotes are removed and backslashes are plain
// bytes in it (a path such as "C:\Program Files\unfcd.exe" has no escapes).
//
// The other words are split at runs of blanks and tabs; a stretch in single
// or double quotes may hold them, and the quote characters are removed, as
// in argument files. Backslashes before a double quote follow the rule by
// which programs quote the words they pass on a Windows command line:
// 2n backslashes and a double quote give n backslashes and the quote does
// its work (opens or closes a stretch, or stands for itself inside single
// quotes); 2n+1 backslashes and a double quote give n backslashes and a
// double quote that stands for itself. Backslashes anywhere else, such as
// those of C:\DIR\X.FCD, are plain bytes. Two double quotes in a row inside
// a quoted stretch close and reopen it (an empty piece), as everywhere else
// in the start-up, rather than giving a double quote.
//
// A word that holds '*', '?' or '[' outside quotes is a mask, one that
// begins with an '@' outside quotes an argument file.
void split_command_line(std::string_view line, std::string& program, std::vector<Word>& words);

// The length of a path's root, taken as typed when a mask is expanded: a
// drive ("C:"), after a "\\?\" or "\\.\" prefix if any, or such a prefix.
std::size_t windows_root_length(std::string_view path);

// Builds `args` from the process's command line (GetCommandLineW()):
// argument 0, then the words with their argument files read and their
// masks expanded. Argument 0 is "unfcd" when the command line holds none.
void build_arguments(Arguments& args, std::wstring_view command_line);

#endif  // UNFCD_STARTUP_WIN32_H_
