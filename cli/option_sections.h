#pragma once

// The option table's parts, each a section of --help or a run of one, in --help's order;
// option_table() joins them.

#include "cli/option_table.h"
#include "cli/options.h"

#include <span>
#include <string_view>

namespace quillora {

[[nodiscard]] std::span<const OptionDef> watermark_options();
[[nodiscard]] std::span<const OptionDef> mark_options();
[[nodiscard]] std::span<const OptionDef> mark_place_options();
[[nodiscard]] std::span<const OptionDef> logo_options();
[[nodiscard]] std::span<const OptionDef> mark_content_options();
[[nodiscard]] std::span<const OptionDef> invisible_options();
// The Output section in three parts, in --help's order: where and under which names, the
// reruns, then how each output is written.
[[nodiscard]] std::span<const OptionDef> output_options();
[[nodiscard]] std::span<const OptionDef> rerun_options();
[[nodiscard]] std::span<const OptionDef> writing_options();
[[nodiscard]] std::span<const OptionDef> processing_options();
[[nodiscard]] std::span<const OptionDef> job_runner_options();

// The apply function of a flag: it sets one field of one group of the options.
template <auto Group, auto Field> Status set_flag(BatchOptions& options, std::string_view)
{
    (options.*Group).*Field = true;
    return success();
}

// --transparency, which --opacity sets too.
[[nodiscard]] const OptionDef* transparency_option();

} // namespace quillora
