#include "cli/glob.h"

#include <cctype>
#include <vector>

namespace quillora {

namespace {

    bool same_letter(char a, char b)
    {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }

    enum class Step {
        letter, // one given character, case ignored
        one, // `?`: one character within a name
        name_run, // `*`: any run within a name
        any_run, // `**`: any run, folders included
        no_folders, // before the `**` of "**/": may skip the `**/` altogether
    };

    struct Token {
        Step step = Step::letter;
        char letter = 0;
    };

    std::vector<Token> tokens_of(std::string_view pattern)
    {
        std::vector<Token> tokens;
        for (std::size_t at = 0; at < pattern.size();) {
            if (pattern.substr(at).starts_with("**")) {
                if (pattern.substr(at + 2).starts_with('/'))
                    tokens.push_back({ Step::no_folders });
                tokens.push_back({ Step::any_run });
                at += 2;
            } else if (pattern[at] == '*') {
                tokens.push_back({ Step::name_run });
                ++at;
            } else if (pattern[at] == '?') {
                tokens.push_back({ Step::one });
                ++at;
            } else {
                tokens.push_back({ Step::letter, pattern[at] });
                ++at;
            }
        }
        return tokens;
    }

    // The pattern as a set of positions walked over the text all at once (an NFA), so the time
    // is the pattern's length times the path's, whatever the stars.
    class Matcher {
    public:
        explicit Matcher(std::string_view pattern)
            : tokens_(tokens_of(pattern))
            , active_(tokens_.size() + 1, false)
            , next_(tokens_.size() + 1, false)
        {
        }

        bool matches_ending(std::string_view path)
        {
            enter(0, active_);
            for (std::size_t at = 0; at < path.size(); ++at) {
                std::fill(next_.begin(), next_.end(), false);
                for (std::size_t state = 0; state < tokens_.size(); ++state)
                    if (active_[state])
                        consume(state, path[at]);
                if (path[at] == '/')
                    enter(0, next_); // a tail may start at every name
                active_.swap(next_);
            }
            return active_[tokens_.size()];
        }

    private:
        // Marks a state and every state it reaches without reading a character.
        void enter(std::size_t state, std::vector<bool>& set) const
        {
            while (state <= tokens_.size() && !set[state]) {
                set[state] = true;
                if (state == tokens_.size())
                    return;
                switch (tokens_[state].step) {
                case Step::no_folders:
                    enter(state + 3, set); // past "**" and "/"
                    ++state;
                    break;
                case Step::name_run:
                case Step::any_run:
                    ++state;
                    break;
                default:
                    return;
                }
            }
        }

        void consume(std::size_t state, char c)
        {
            const Token& token = tokens_[state];
            switch (token.step) {
            case Step::letter:
                if (same_letter(token.letter, c))
                    enter(state + 1, next_);
                break;
            case Step::one:
                if (c != '/')
                    enter(state + 1, next_);
                break;
            case Step::name_run:
                if (c != '/')
                    enter(state, next_);
                break;
            case Step::any_run:
                enter(state, next_);
                break;
            case Step::no_folders:
                break;
            }
        }

        std::vector<Token> tokens_;
        std::vector<bool> active_;
        std::vector<bool> next_;
    };

} // namespace

bool glob_matches_ending(std::string_view pattern, std::string_view path)
{
    return Matcher(pattern).matches_ending(path);
}

} // namespace quillora
