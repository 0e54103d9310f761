// Expanding a mask over the directory tree, through the host.
//
// A word in which a path component holds a wildcard ('*', '?' or a bracket
// set, see mask.h) outside quotes is a mask: it is replaced by the paths of
// all matching directory entries, files and directories alike but never
// hidden ones, the directory part as typed, in ascending byte order. What
// is typed after the last wildcard component must exist. Wildcard
// characters inside quotes stand for themselves.
#ifndef UNFCD_EXPAND_H_
#define UNFCD_EXPAND_H_

#include "startup_host.h"
#include "words.h"

#include <string>
#include <vector>

// Appends the words that `word`, a mask, stands for to `out`: the matching
// paths in ascending byte order. Returns false, and appends nothing, when
// nothing matches.
bool expand_mask(const Word& word, const StartupHost& host, std::vector<std::string>& out);

#endif  // UNFCD_EXPAND_H_
