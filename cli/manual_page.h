#pragma once

#include "cli/option_table.h"

#include <string>

namespace quillora {

// The batch tool's man page in roff, its options from the table.
[[nodiscard]] std::string manual_page_text();

// The head of an option's man page entry: its names and value (\fB\-\-size\fR \fIN\fR); with
// other_form, that of its other form.
[[nodiscard]] std::string manual_entry_head(const OptionDef& option, bool other_form);

} // namespace quillora
