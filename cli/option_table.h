#pragma once

// The batch tool's options, each defined once: its names, its documentation, the range and
// default it takes from the engine's constants, and how it applies its value. The parser,
// --help, the man page, presets and the recipe digest are all read off this table, and so is
// any other face that offers the options (a settings panel builds its controls from it).

#include "base/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

struct BatchOptions;

// The groups --help shows the options in, in that order.
enum class OptionSection { Watermark, Marks, MarkContent, Output, Processing };

// What a value looks like, for a face that builds a control for it.
enum class ValueKind {
    Flag, // no value
    Whole, // a whole number in range
    Decimal, // a decimal number in range
    Choice, // one of choices
    Text, // free text (the watermark's, a template, a glob)
    File, // a path to a file that is read
    Folder, // a path to a folder
    Color, // a colour (#rrggbb, a name; some options also take auto)
    Compound, // a value with parts (W[,COLOR], DX,DY[,BLUR[,COLOR]], 2048 or 1600x1200!): free text
};

struct OptionRange {
    double low = 0;
    double high = 0;
};

struct OptionDef {
    std::string_view long_name; // without dashes
    char short_name = 0; // 0: none
    std::string_view value_name; // "N", "COLOR"...; empty for a flag
    OptionSection section = OptionSection::Watermark;
    std::string_view summary; // one line, for a tool tip and the man page's first sentence
    std::string_view details; // the rest of the help text; may be empty
    ValueKind kind = ValueKind::Flag;
    std::optional<OptionRange> range; // Whole and Decimal (and the numeric part of others)
    std::string_view default_value; // the value a run without the option behaves as; empty: none
    std::span<const std::string_view> choices; // Choice
    bool repeatable = false; // each use adds a value (--include)
    bool in_preset = true; // --save-preset writes it and a preset may set it
    // Applies one value (flags get "true") to the options; the error is the message's words
    // after the option's name.
    Status (*apply)(BatchOptions& options, std::string_view value) = nullptr;
};

// Every option, in the order --help lists them within their section.
[[nodiscard]] std::span<const OptionDef> option_table();

// The option with this long name, or none.
[[nodiscard]] const OptionDef* find_option(std::string_view long_name);

} // namespace quillora
