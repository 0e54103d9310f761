// libFuzzer target for the start-up's splitter and matcher.
//
// The input is split twice, whole and in two pieces cut where its first
// byte says, and both must give the same words. Then each word is taken as
// a mask and matched against every word, and checked against what must
// hold for any mask: one without wildcards matches exactly the names equal
// to it (ignoring case when it has no capital), "*" matches every name
// that is not hidden.
#include "startup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool has_capital(std::string_view s)
{
    for (const char c : s) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Word> words = split_words(text);

    Splitter splitter;
    splitter.nul_form = !text.empty() && text.back() == '\0';
    const std::size_t cut = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % (text.size() + 1);
    std::vector<Word> pieces;
    split_feed(splitter, text.substr(0, cut), pieces);
    split_feed(splitter, text.substr(cut), pieces);
    split_end(splitter, pieces);
    check(pieces.size() == words.size());

    std::size_t bytes = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        check(pieces[i].text == word.text && pieces[i].quoted == word.quoted);
        check(word.quoted.empty() || word.quoted.size() == word.text.size());
        check(word.text.find('\0') == std::string::npos);
        bytes += word.text.size();
        if (splitter.nul_form)
            check(!word.text.empty() && !word.mask && !word.argument_file && word.quoted.empty());
    }
    check(bytes <= text.size());

    // Every word against every word, as mask and name; bounded so that a
    // long input stays quick.
    const std::size_t n = words.size() < 16 ? words.size() : 16;
    ComponentMask star;
    compile_component("*", {}, star);
    for (std::size_t i = 0; i < n; ++i) {
        ComponentMask mask;
        const bool wildcard = compile_component(words[i].text, words[i].quoted, mask);
        for (std::size_t j = 0; j < n; ++j) {
            const std::string& name = words[j].text;
            const bool matches = component_matches(mask, name);
            const bool hidden = name.empty() || name.front() == '.';
            if (hidden)
                check(!matches);
            check(component_matches(star, name) == !hidden);
            if (!wildcard && !hidden) {
                const std::string& typed = words[i].text;
                check(matches == (has_capital(typed) ? typed == name : equal_ignoring_case(typed, name)));
            }
            if (words[i].quoted.empty())
                check(match_component(words[i].text, name) == matches);
        }
        // Without wildcards a mask matches its own text, unless that is hidden.
        if (!wildcard && !words[i].text.empty() && words[i].text.front() != '.')
            check(component_matches(mask, words[i].text));
    }
    return 0;
}
