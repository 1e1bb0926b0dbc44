#include "cli/option_table.h"

#include "cli/option_sections.h"

#include <vector>

namespace quillora {

std::span<const OptionDef> option_table()
{
    static const std::vector<OptionDef> table = [] {
        std::vector<OptionDef> all;
        for (const auto part : { watermark_options(), mark_options(), logo_options(), mark_content_options(),
                 invisible_options(), output_options(), processing_options(), job_runner_options() })
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return table;
}

const OptionDef* find_option(std::string_view long_name)
{
    for (const OptionDef& option : option_table())
        if (option.long_name == long_name)
            return &option;
    return nullptr;
}

} // namespace quillora
