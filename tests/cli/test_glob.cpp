// Glob patterns against a plain backtracking reference over random patterns and paths.

#include "cli/glob.h"

#include <QTest>

#include <cctype>
#include <random>
#include <string>

using namespace quillora;

namespace {

// The casts keep bytes above 127 from reaching tolower as negative values, which would be
// undefined behaviour.
bool same_letter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The rules read straight off the contract: slow on hostile patterns, plain to check.
bool reference_whole(std::string_view pattern, std::string_view text)
{
    if (pattern.empty())
        return text.empty();
    // Tested before the single star, which would otherwise take the first of the two.
    if (pattern.starts_with("**")) {
        const std::string_view rest = pattern.substr(2);
        if (rest.starts_with('/') && reference_whole(rest.substr(1), text))
            return true;
        // The end position counts too: there the rest meets an empty text, so a closing "**" can
        // take everything.
        for (std::size_t at = 0; at <= text.size(); ++at)
            if (reference_whole(rest, text.substr(at)))
                return true;
        return false;
    }
    if (pattern.front() == '*') {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (reference_whole(pattern.substr(1), text.substr(at)))
                return true;
            if (at < text.size() && text[at] == '/')
                return false;
        }
        return false;
    }
    if (text.empty())
        return false;
    if (pattern.front() == '?')
        return text.front() != '/' && reference_whole(pattern.substr(1), text.substr(1));
    return same_letter(pattern.front(), text.front()) && reference_whole(pattern.substr(1), text.substr(1));
}

bool reference_ending(std::string_view pattern, std::string_view path)
{
    for (std::size_t at = 0;;) {
        // Tries the full path first, then what follows each slash: "a/b" is tested as "a/b" and as
        // "b". After a closing slash the tail is empty, which substr allows.
        if (reference_whole(pattern, path.substr(at)))
            return true;
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            return false;
        at = slash + 1;
    }
}

std::string random_of(std::mt19937& random, std::string_view pieces, int longest)
{
    std::string out;
    const int length = std::uniform_int_distribution<int>(0, longest)(random);
    for (int i = 0; i < length; ++i)
        out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return out;
}

} // namespace

class TestGlob : public QObject {
    Q_OBJECT

private slots:
    void random_patterns_agree_with_the_reference()
    {
        // The seed is fixed, so a failing pair comes back on the next run.
        std::mt19937 random(20240623);
        int matched = 0;
        for (int round = 0; round < 50000; ++round) {
            // Repeated characters weigh the draw: three of the eight are stars, so "**" turns up
            // often.
            const std::string pattern = random_of(random, "ab*?/A**", 8);
            const std::string path = random_of(random, "abB//", 12);
            const bool expected = reference_ending(pattern, path);
            matched += expected ? 1 : 0;
            if (glob_matches_ending(pattern, path) != expected)
                QFAIL(qPrintable(QString("pattern \"%1\" over \"%2\" should give %3")
                                     .arg(QString::fromStdString(pattern), QString::fromStdString(path))
                                     .arg(expected)));
        }
        // Both answers must be common for the comparison to mean something.
        QVERIFY(matched > 2000);
        QVERIFY(matched < 48000);
    }
};

QTEST_GUILESS_MAIN(TestGlob)
#include "test_glob.moc"
