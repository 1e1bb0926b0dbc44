/*
 * Looks up each INPUT on the file system and gathers the missing ones in command-line order, then
 * builds one message naming them all. A second pass over that list picks the word-like names,
 * which a hint joins back onto the text given.
 */
#include "cli/missing_inputs.h"

#include "cli/option_values.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace quillora {

namespace {

    // A bare word: no folder, no ending, as a word of a text is and a picture's name seldom is.
    bool looks_like_a_word(const std::string& input)
    {
        return !input.empty() && input.find('/') == std::string::npos && input.find('.') == std::string::npos;
    }

    std::string quoted_list(const std::vector<std::string>& words)
    {
        // Two words read 'a' and 'b', three read 'a', 'b' and 'c': only the last is joined by
        // "and".
        std::string list;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0)
                list += i + 1 == words.size() ? " and " : ", ";
            list += in_quotes(words[i]);
        }
        return list;
    }

} // namespace

std::optional<std::string> missing_inputs_problem(const BatchOptions& options)
{
    std::vector<std::string> missing;
    for (const std::string& input : options.read.inputs) {
        // With an error code, a failed lookup does not throw. symlink_status looks at a link
        // itself, so a link to nowhere is not missing.
        std::error_code error;
        if (input != kStandardStream && !std::filesystem::exists(std::filesystem::symlink_status(input, error)))
            missing.push_back(input);
    }
    if (missing.empty())
        return std::nullopt;
    std::string problem = std::string(missing.size() == 1 ? "the INPUT " : "the INPUTs ") + quoted_list(missing)
        + (missing.size() == 1 ? " does" : " do") + " not exist";
    std::vector<std::string> words;
    for (const std::string& input : missing)
        if (looks_like_a_word(input))
            words.push_back(input);
    if (!options.mark.text.empty() && !words.empty()) {
        // With --text © Ana Lima, the text is only ©; adding the missing Ana and Lima gives '© Ana
        // Lima'.
        std::string whole = options.mark.text;
        for (const std::string& word : words)
            whole += " " + word;
        problem += "; " + quoted_list(words) + (words.size() == 1 ? " looks like a word" : " look like words")
            + " of the text: quote the whole text, as in --text '" + whole + "'";
    }
    return problem;
}

} // namespace quillora
