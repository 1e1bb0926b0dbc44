// The command line and presets read through the option table.

#include "base/escape.h"
#include "cli/option_checks.h"
#include "cli/option_table.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/preset.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace quillora {

namespace {

    // Every refusal in this parser is built here, so each one exits with status 2 and ends in the
    // same pointer to --help. The message often quotes what the user typed or what a preset holds,
    // hence the escaping before it reaches a terminal.
    ParsedCommand usage_error(const std::string& what)
    {
        ParsedCommand command;
        command.action = CommandAction::Error;
        command.exit_status = 2;
        command.message = std::string(kBatchProgram) + ": " + escape_for_terminal(what) + "\nTry '"
            + std::string(kBatchProgram) + " --help' for more information.";
        return command;
    }

    const OptionDef* find_short(char name)
    {
        // Zero marks an option without a letter, so it is ruled out before comparing; otherwise a
        // zero character in a group would match such an option.
        for (const OptionDef& option : option_table())
            if (option.short_name != 0 && option.short_name == name)
                return &option;
        return nullptr;
    }

    // Only flags stand alone. Both walkers use this to decide whether the next word belongs to the
    // option, and presets use it to know which keys must be true or false.
    bool takes_value(const OptionDef& option) { return option.kind != ValueKind::Flag; }

    using Visit = std::function<std::optional<ParsedCommand>(const OptionDef&, std::string_view)>;

    // A long option, "--name", "--name=value" or "--name value"; i moves past a value taken.
    std::optional<ParsedCommand> walk_long(std::span<const std::string> arguments, std::size_t& i, const Visit& visit)
    {
        const std::string_view body = std::string_view(arguments[i]).substr(2);
        // Only the first equals sign splits the word: --text=a=b gives the name text and the value
        // a=b. Without one, find returns npos and substr keeps the whole body as the name.
        const auto equals = body.find('=');
        const std::string name(body.substr(0, equals));
        const OptionDef* option = find_option(name);
        if (!option) {
            const std::string_view closest = closest_option(name);
            return usage_error("unknown option " + in_quotes("--" + name)
                + (closest.empty() ? std::string() : "; did you mean --" + std::string(closest) + "?"));
        }
        std::string_view value;
        // An equals sign with nothing after it still counts as giving a value: --name= passes an
        // empty one to the visitor, which may refuse it, and does not take the next word.
        if (equals != std::string_view::npos) {
            if (!takes_value(*option))
                return usage_error("option --" + name + " takes no value");
            value = body.substr(equals + 1);
        } else if (takes_value(*option)) {
            if (i + 1 >= arguments.size())
                return usage_error("option --" + name + " needs a value");
            // The next word is taken whatever it looks like, so --text --quiet makes --quiet the
            // text. Moving i here keeps the caller's loop from reading that word again as an
            // option or an INPUT.
            value = arguments[++i];
        }
        return visit(*option, value);
    }

    // A group of short options: flags, the last of which may take a value ("-rj4", "-o DIR").
    std::optional<ParsedCommand> walk_short(std::span<const std::string> arguments, std::size_t& i, const Visit& visit)
    {
        const std::string_view argument = arguments[i];
        // Starts past the dash. In -rj4, r is a flag and the loop goes on; j takes a value, so the
        // rest of the word, 4, is that value.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const OptionDef* option = find_short(argument[k]);
            if (!option)
                return usage_error("unknown option " + in_quotes(std::string("-") + argument[k]));
            std::string_view value;
            if (takes_value(*option)) {
                if (k + 1 < argument.size())
                    value = argument.substr(k + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                else
                    return usage_error("option -" + std::string(1, argument[k]) + " (--"
                        + std::string(option->long_name) + ") needs a value");
                // The value used up the rest of the word or the next one, so no letters are left
                // to read; this ends the loop after the visit below.
                k = argument.size();
            }
            if (auto done = visit(*option, value))
                return done;
        }
        return std::nullopt;
    }

    // Walks the words in order: INPUTs to `inputs`, each option and its value to `visit`; a
    // command when the words are wrong or `visit` ends parsing.
    std::optional<ParsedCommand> walk(
        std::span<const std::string> arguments, const Visit& visit, std::vector<std::string>* inputs)
    {
        // Set by a bare -- word: from then on even words that begin with a dash are INPUTs, which
        // is how a file named -x can be given.
        bool only_inputs = false;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string_view argument = arguments[i];
            if (only_inputs || argument == "-" || !argument.starts_with('-')) {
                // A null list means the caller wants only the options; the INPUTs are then stepped
                // over.
                if (inputs)
                    inputs->emplace_back(argument);
                continue;
            }
            if (argument == "--") {
                only_inputs = true;
                continue;
            }
            // Both walkers get i by reference and leave it on the last word they used, so the
            // loop's own increment lands on the next unread one.
            auto done = argument.starts_with("--") ? walk_long(arguments, i, visit) : walk_short(arguments, i, visit);
            if (done)
                return done;
        }
        return std::nullopt;
    }

    // The options read so far, and which were given, for --save-preset and the checks.
    struct Reading {
        ParsedCommand command;
        std::vector<const OptionDef*> given;

        // Applies one option and remembers it; the problem when its value is wrong.
        std::optional<std::string> record(const OptionDef& option, std::string_view value)
        {
            // Pointers are enough to tell options apart because option_table() returns the same
            // static entries on each call. Each option is listed once however often it is given,
            // as the checks expect.
            if (std::find(given.begin(), given.end(), &option) == given.end())
                given.push_back(&option);
            if (auto done = option.apply(command.options, value); !done) {
                const std::string& error = done.error();
                // An error comes in three shapes: a whole message starting with --, which is kept;
                // one starting with a colon, which follows the name directly; and plain words such
                // as "must be...", which need a space after the name.
                if (error.starts_with("--"))
                    return error;
                return "--" + std::string(option.long_name) + (error.starts_with(':') ? "" : " ") + error;
            }
            if (!option.in_preset)
                return std::nullopt;
            // Keyed by the long name, so an option written by its alias or its short letter shares
            // one entry, and a command-line value replaces the one a preset left there.
            const std::string key(option.long_name);
            const std::string kept = takes_value(option) ? std::string(value) : std::string("true");
            const auto same = [&](const auto& entry) { return entry.first == key; };
            auto& kept_options = command.given;
            if (auto it = std::find_if(kept_options.begin(), kept_options.end(), same); it != kept_options.end())
                it->second = kept;
            else
                kept_options.emplace_back(key, kept);
            return std::nullopt;
        }

        [[nodiscard]] bool was_given(OptionRole role) const
        {
            // Presets are recorded through the same list, so a text set by a preset counts as
            // given too.
            return std::any_of(
                given.begin(), given.end(), [&](const OptionDef* option) { return option->role == role; });
        }
    };

    ParsedCommand informational(CommandAction action, std::string message)
    {
        ParsedCommand command;
        command.action = action;
        command.message = std::move(message);
        command.exit_status = 0;
        return command;
    }

    // The presets a command names, wherever they stand; none when it asks for help or the version.
    std::vector<std::string> presets_named(std::span<const std::string> arguments)
    {
        // Goes through the same walk as the real parse, so a word that is another option's value
        // is not mistaken for a preset: in --text --preset the second word is the text. The walk's
        // own error is dropped because parse_options walks the words again and reports it then.
        std::vector<std::string> presets;
        bool asks = false;
        (void)walk(
            arguments,
            [&](const OptionDef& option, std::string_view value) -> std::optional<ParsedCommand> {
                if (option.role == OptionRole::Preset)
                    presets.emplace_back(value);
                asks = asks || option.role == OptionRole::Help || option.role == OptionRole::Version;
                return std::nullopt;
            },
            nullptr);
        // Dropping the presets here means one that is unreadable or wrong cannot stand in the way
        // of --help or --version.
        return asks ? std::vector<std::string> {} : presets;
    }

    // One preset's options into the reading; a command when it is wrong.
    std::optional<ParsedCommand> read_one_preset(const std::string& preset, const PresetLoader& load, Reading& reading)
    {
        // The loader is empty when the caller came through the one-argument parse_options, so any
        // --preset is refused there.
        if (!load)
            return usage_error("--preset cannot be read here");
        auto text = load(preset);
        if (!text)
            return usage_error("--preset " + preset + ": " + text.error());
        auto entries = read_preset(*text);
        if (!entries)
            return usage_error(preset + ": " + entries.error());
        for (const PresetEntry& entry : *entries) {
            // Later messages start with the preset and its line, as in NAME:12: followed by the
            // problem.
            const std::string where = preset + ":" + std::to_string(entry.line) + ": ";
            const OptionDef* option = find_option(entry.key);
            // Tested before the general key check so that a nested preset gets its own message
            // instead of "unknown key".
            if (option && option->role == OptionRole::Preset)
                return usage_error(where + "a preset cannot read another preset");
            if (!option || !option->in_preset) {
                // A key that names a real option which presets may not set gets no suggestion: the
                // closest name would be that same option.
                const std::string_view closest = option ? std::string_view() : closest_option(entry.key);
                return usage_error(where + "unknown key " + in_quotes(entry.key)
                    + (closest.empty() ? std::string() : "; did you mean " + std::string(closest) + "?"));
            }
            if (!takes_value(*option)) {
                // Applying a flag can only turn it on, so false skips the entry and the option
                // does not count as given.
                if (entry.value == "false")
                    continue;
                if (entry.value != "true")
                    return usage_error(where + entry.key + " must be true or false, not " + in_quotes(entry.value));
            }
            if (auto problem = reading.record(*option, entry.value))
                return usage_error(where + *problem);
        }
        return std::nullopt;
    }

} // namespace

ParsedCommand parse_options(std::span<const std::string> arguments) { return parse_options(arguments, {}); }

// The steps depend on their order: presets, then the command line over them, then the implied
// settings, then the checks on the result. The first problem ends parsing, and the command becomes
// a Run only after everything has passed.
ParsedCommand parse_options(std::span<const std::string> arguments, const PresetLoader& load_preset)
{
    Reading reading;
    // Presets first, so that the command line overrides them.
    for (const std::string& preset : presets_named(arguments))
        if (auto done = read_one_preset(preset, load_preset, reading))
            return *done;

    const auto take = [&](const OptionDef& option, std::string_view value) -> std::optional<ParsedCommand> {
        // Help and version end the walk on the spot, so words after them are not looked at, while
        // a mistake before them is still reported.
        if (option.role == OptionRole::Help)
            return informational(CommandAction::Help, batch_help_text());
        if (option.role == OptionRole::Version)
            return informational(CommandAction::Version, batch_version_text());
        if (auto problem = reading.record(option, value))
            return usage_error(*problem);
        return std::nullopt;
    };
    if (auto done = walk(arguments, take, &reading.command.options.read.inputs))
        return *done;

    // Must wait until every option is read, since a --margin may follow the --position that would
    // imply one. It must also come before the checks, which then see the options as they will run.
    apply_implied(reading.command.options, reading.given);
    const BatchOptions& options = reading.command.options;
    if (auto problem = whole_command_problem(options, reading.was_given(OptionRole::Text)))
        return usage_error(*problem);
    // The options' own checks, in the table's order.
    for (const OptionDef& option : option_table())
        if (option.check && std::find(reading.given.begin(), reading.given.end(), &option) != reading.given.end())
            if (auto done = option.check(options, reading.given); !done)
                return usage_error(done.error());

    reading.command.action = CommandAction::Run;
    reading.command.exit_status = 0;
    // A member of a local variable is not moved implicitly on return; without std::move the whole
    // command would be copied.
    return std::move(reading.command);
}

} // namespace quillora
