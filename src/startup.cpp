#include "startup.h"

void build_arguments(Arguments& args, int argc, char** argv)
{
    args.words.clear();
    // A program can be started with no argument 0 at all.
    args.words.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "unfcd");
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);
    args.vector.clear();
    for (std::string& word : args.words)
        args.vector.push_back(word.data());
    args.vector.push_back(nullptr);
}
