// The Windows entry: the command line arrives as UTF-16 words, and the
// program works on UTF-8 strings.
#include "console.h"
#include "startup.h"
#include "unfcd.h"
#include "wide-win32.h"

#include <string>
#include <vector>

namespace {

// The words of the command line as the C runtime split them, in UTF-8.
std::vector<std::string> command_words(int argc, wchar_t** argv)
{
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(utf8_from_wide(argv[i] != nullptr ? argv[i] : L""));
    return words;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Console console;
    console_open(console);
    std::vector<std::string> words = command_words(argc, argv);
    std::vector<char*> host_argv;
    for (std::string& word : words)
        host_argv.push_back(word.data());
    host_argv.push_back(nullptr);
    Arguments args;
    build_arguments(args, static_cast<int>(words.size()), host_argv.data());
    const int status = unfcd_main(console, static_cast<int>(args.words.size()), args.vector.data());
    console_flush(console);
    return status;
}
