/*
 * Joins the sections' options into one table and looks names up in it by linear search. Exact
 * lookups and the nearest-spelling search both read that table, so an option added to a section is
 * found by both.
 */
#include "cli/option_table.h"

#include "cli/option_sections.h"

#include <algorithm>
#include <vector>

namespace quillora {

std::span<const OptionDef> option_table()
{
    // Built once, on the first call, and never changed after, so pointers to its entries stay
    // valid and can be compared for identity.
    static const std::vector<OptionDef> table = [] {
        std::vector<OptionDef> all;
        for (const auto part : { watermark_options(), mark_options(), mark_place_options(), logo_options(),
                 mark_content_options(), invisible_options(), output_options(), rerun_options(), writing_options(),
                 processing_options(), job_runner_options() })
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return table;
}

const OptionDef* find_option(std::string_view long_name)
{
    // The alias must be non-empty, or an empty name, as from --=x, would match the first option
    // without one.
    for (const OptionDef& option : option_table())
        if (option.long_name == long_name || (!option.alias.empty() && option.alias == long_name))
            return &option;
    return nullptr;
}

namespace {

    // Levenshtein distance, one row at a time.
    std::size_t edit_distance(std::string_view a, std::string_view b)
    {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                // Here row[j] still holds the previous row, row[j - 1] already this one, and
                // diagonal the previous row's j - 1.
                row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row[b.size()];
    }

} // namespace

std::string_view closest_option(std::string_view name)
{
    // A third of the name may be wrong (two letters of "postion" and "colr"), never all of it.
    const std::size_t allowed = std::max<std::size_t>(1, name.size() / 3);
    std::string_view best;
    // For colr one edit is allowed, so the search starts at 2 and color, at 1, wins. Ties keep the
    // earlier option.
    std::size_t best_distance = allowed + 1;
    for (const OptionDef& option : option_table()) {
        for (const std::string_view spelling : { option.long_name, option.alias }) {
            if (spelling.empty())
                continue;
            const std::size_t distance = edit_distance(name, spelling);
            if (distance < best_distance) {
                best_distance = distance;
                best = option.long_name;
            }
        }
    }
    return best;
}

} // namespace quillora
