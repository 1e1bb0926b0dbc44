/*
 * Adds to an engine error's message the command-line option that changes the outcome, picked by
 * the error's kind. with_hint chooses the wording and sends the two font messages through
 * before_full_stop; kind Other gets its message back unchanged.
 */
#include "cli/hints.h"

namespace quillora {

namespace {

    // The hint goes inside a sentence's closing full stop, as a parenthesis would.
    std::string before_full_stop(const std::string& message, const std::string& hint)
    {
        // back() is undefined on an empty string, so emptiness is tested first. "No face 3."
        // becomes "No face 3 (--font-index)."
        if (!message.empty() && message.back() == '.')
            return message.substr(0, message.size() - 1) + hint + ".";
        return message + hint;
    }

} // namespace

std::string with_hint(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::FileExists:
        return error.message + " (use --overwrite to replace it, or --skip-existing to keep it and finish the rest)";
    case ErrorKind::NoSuchFace:
        return before_full_stop(error.message, " (--font-index)");
    case ErrorKind::NotACollection:
        return before_full_stop(error.message, " (--font-index must be 0)");
    case ErrorKind::MarkTooLongForRow:
        return error.message + " (--cover draws it over the whole picture; a smaller --size fits copies in a row)";
    case ErrorKind::Other:
        break;
    }
    return error.message;
}

} // namespace quillora
