#pragma once

#include "cli/option_table.h"
#include "studio/option_controls.h"
#include "studio/run_arguments.h"

#include <QScrollArea>

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

// Whether the studio offers an option in its panel: not those that ask for another run than an
// export of the list (help, a dry run, a report, a share of the list, a list of files) or that
// the studio decides itself (the output folder, sub-folders, what is printed).
[[nodiscard]] bool offered_in_panel(const OptionDef& option);

// The batch tool's options as controls, one per option offered, grouped in boxes by section in
// the order --help shows them. Its state is the options' values as text, by long name.
class SettingsPanel : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsPanel(std::span<const OptionDef> options, QWidget* parent = nullptr);

    [[nodiscard]] const OptionValues& values() const { return values_; }
    // Shows these values (options not offered are kept as they are, for the run).
    void set_values(const OptionValues& values);
    [[nodiscard]] QWidget* control(std::string_view long_name) const;

signals:
    void changed();

private:
    OptionValues values_;
    std::map<std::string, OptionControl, std::less<>> controls_;
};

} // namespace quillora
