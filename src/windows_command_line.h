// How a Windows program's command line is split into words. No shell
// expands masks there, so the program splits its own command line and knows
// which wildcards stood in quotes. Plain string logic, built on every host
// (the Windows start-up uses it, startup-win32.cpp).
#ifndef UNFCD_WINDOWS_COMMAND_LINE_H_
#define UNFCD_WINDOWS_COMMAND_LINE_H_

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
// The other words are split at runs of blanks and tabs; a stretch in double
// quotes may hold them, and the quotes are removed. A single quote is a
// plain character, as the rule that CommandLineToArgvW follows has it and
// as every program that builds command lines (Explorer, cmd's completion,
// Python's list2cmdline, .NET) takes it: none of them quotes an apostrophe,
// so Bob's.fcd arrives as it is. (Argument files know both kinds of quote.)
// Backslashes before a double quote follow the rule by which programs quote
// the words they pass on a Windows command line: 2n backslashes and a
// double quote give n backslashes and the quote does its work (opens or
// closes a stretch); 2n+1 backslashes and a double quote give n backslashes
// and a double quote that stands for itself. Backslashes anywhere else,
// such as those of C:\DIR\X.FCD, are plain bytes. Two double quotes in a
// row inside a quoted stretch close and reopen it (an empty piece), as
// everywhere else in the start-up, rather than giving a double quote.
//
// A word that holds '*', '?' or '[' outside quotes is a mask. A word whose
// text (quotes removed) begins with '@' is an argument file, quoted or not:
// "@my list.txt" is how a command line quotes a name with a blank, and how
// programs that build command lines quote every such word.
void split_command_line(std::string_view line, std::string& program, std::vector<Word>& words);

#endif  // UNFCD_WINDOWS_COMMAND_LINE_H_
