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
enum class OptionSection { Watermark, Marks, MarkContent, InvisibleMark, Output, Processing, JobRunners };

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

// A second way to write an option that --help and the man page show as an entry of its own
// (--size N% beside --size N).
struct OptionForm {
    std::string_view value_name {};
    OptionSection section = OptionSection::Marks;
    std::string_view details {}; // as OptionDef::details
    std::string_view manual {}; // as OptionDef::manual
};

// The lines an option adds to the recipe digest, by the digest's own field names.
class RecipeFields;

// What the parser itself does with an option beyond applying it.
// Text: the mark's text, which a command needs unless a logo stands alone.
enum class OptionRole { Sets, Text, Help, Version, Preset };

struct OptionDef {
    std::string_view long_name {}; // without dashes
    std::string_view alias {}; // a second spelling the command line and presets take (colour)
    char short_name = 0; // 0: none
    std::string_view value_name {}; // "N", "COLOR"...; empty for a flag
    OptionSection section = OptionSection::Watermark;
    std::string_view summary {}; // one line, for a tool tip and the man page's first sentence
    // Its --help text, broken where --help breaks its lines; {range}, {low}, {high} and
    // {default} stand for the range and default below.
    std::string_view details {};
    ValueKind kind = ValueKind::Flag;
    std::optional<OptionRange> range {}; // Whole and Decimal (and the numeric part of others)
    std::string_view default_value {}; // the value a run without the option behaves as; empty: none
    std::span<const std::string_view> choices {}; // Choice
    bool repeatable = false; // each use adds a value (--include)
    bool in_preset = true; // --save-preset writes it and a preset may set it
    // Applies one value (flags get "true") to the options; the error is the message's words
    // after the option's name, or a whole message when it starts with "--".
    Status (*apply)(BatchOptions& options, std::string_view value) = nullptr;
    // Its man page entry in roff, with the same fields as details.
    std::string_view manual {};
    // The head of its man page entry shows the choices rather than the value name.
    bool manual_lists_choices = false;
    const OptionForm* other_form = nullptr;
    // Adds what of the options this one decides to the recipe; none: it changes no output.
    void (*recipe)(const BatchOptions& options, RecipeFields& fields) = nullptr;
    OptionRole role = OptionRole::Sets;
    // Once every option is read, whether this one, given, goes with the others; the error is a
    // whole message. given: the options given, each once.
    Status (*check)(const BatchOptions& options, std::span<const OptionDef* const> given) = nullptr;
};

// Every option, in the order --help lists them within their section.
[[nodiscard]] std::span<const OptionDef> option_table();

// The option with this long name (or its alias), or none.
[[nodiscard]] const OptionDef* find_option(std::string_view long_name);

// The long option closest to a name that is none ("--colr": color), by edit distance; empty
// when none is close enough to be what was meant.
[[nodiscard]] std::string_view closest_option(std::string_view name);

} // namespace quillora
