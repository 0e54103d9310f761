// Expanding masks over the directory tree (see expand.h).
#include "expand.h"

#include <algorithm>
#include <utility>

bool expand_mask(const Word& word, const StartupHost& host, std::vector<std::string>& out)
{
    const std::string& text = word.text;
    const std::string_view quoted = word.quoted.size() == text.size() ? word.quoted : std::string_view();
    const auto is_separator = [&](char c) { return host.separators.find(c) != std::string_view::npos; };

    // Every path found so far, each up to and including the separators
    // after the component last taken.
    // A root such as a drive prefix is where the first path begins.
    const std::size_t root = host.root_length != nullptr ? std::min(host.root_length(text), text.size()) : 0;
    std::vector<std::string> paths{text.substr(0, root)};
    bool matched = false;    // a component has been matched against a directory
    bool unchecked = false;  // bytes taken as typed since then
    std::vector<std::string> names;
    ComponentMask mask;
    for (std::size_t start = root; start < text.size() && !paths.empty();) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        std::size_t next = end;
        while (next < text.size() && is_separator(text[next]))
            ++next;
        const std::string_view component = std::string_view(text).substr(start, end - start);
        const std::string_view separator = std::string_view(text).substr(end, next - end);
        if (!component.empty()
            && compile_component(component, quoted.empty() ? quoted : quoted.substr(start, end - start),
                                 mask)) {
            std::vector<std::string> found;
            for (const std::string& path : paths) {
                names.clear();
                if (!host.list_matches(host.context, path.empty() ? std::string(".") : path, mask, names))
                    continue;
                for (const std::string& name : names) {
                    std::string& match = found.emplace_back(path);
                    match.append(name).append(separator);
                }
            }
            paths = std::move(found);
            matched = true;
            unchecked = !separator.empty();
        } else {
            for (std::string& path : paths)
                path.append(text, start, next - start);
            unchecked = matched;
        }
        start = next;
    }
    if (matched && unchecked) {
        // What was typed after the last wildcard component must exist too.
        std::erase_if(paths, [&](const std::string& path) { return !host.exists(host.context, path); });
    }
    if (!matched || paths.empty())
        return false;
    std::sort(paths.begin(), paths.end());
    for (std::string& path : paths)
        out.push_back(std::move(path));
    return true;
}
