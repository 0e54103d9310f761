// Argument files, and the words they and the command line stand for.
//
// A word that begins with an '@' (outside quotes; on the Windows command
// line quoted too, windows_command_line.h) and names a regular file that
// can be opened and read to its end, and that is a list, is replaced, at
// its own place, by that file's words (read in its encoding as list_text.h
// says, and split as words.h says). Argument files may name further ones; a
// file that is already being read further up the chain is not read again,
// and such a word, like one whose file cannot be opened or read to its end
// or holds what no list holds (an image named "@x.fcd", say), stays as
// typed: none of that file's words is used. A word that names an existing
// entry exactly as written is that entry; the other words that are masks
// are expanded (expand.h). A word of a list that carries a second reading
// (list_text.h) is looked for as that one where it finds no entry as it
// is: as an entry, as a mask, and as an argument file.
#ifndef UNFCD_ARGUMENT_FILE_H_
#define UNFCD_ARGUMENT_FILE_H_

#include "startup.h"
#include "startup_host.h"
#include "words.h"

#include <string_view>
#include <vector>

// Builds `args`: `program` as argument 0, then `words` with their argument
// files read and their masks expanded.
void expand_arguments(Arguments& args, std::string_view program, std::vector<Word> words,
                      const StartupHost& host);

#endif  // UNFCD_ARGUMENT_FILE_H_
