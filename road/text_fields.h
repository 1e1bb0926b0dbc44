#pragma once

#include "base/result.h"
#include "metadata/picture_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

enum class TextField { Filename, Stem, Date, Year, Camera, Lens, Artist, Copyright, Width, Height };

// A mark's text with its fields ("{date}", "{camera}") found, ready to be filled in per picture.
struct TextTemplate {
    struct Piece {
        std::string literal; // the text before the field, braces and line breaks already undone
        bool has_field = false;
        TextField field = TextField::Filename;
        std::string format; // {date:FORMAT}: strftime's conversions
        // {name|FALLBACK}: the field's own stand-in where the picture lacks a value (may be empty).
        std::optional<std::string> fallback {};
    };
    std::vector<Piece> pieces;

    [[nodiscard]] bool has_fields() const;
    [[nodiscard]] bool reads_metadata() const; // needs the picture's EXIF, XMP or IPTC
};

// What one picture offers to the fields.
struct PictureValues {
    std::string filename; // UTF-8, as shown
    std::string stem;
    int width = 0;
    int height = 0;
    PictureFacts facts;
};

// Finds the fields of a text: "{name}" or "{date:FORMAT}", "{{" and "}}" for braces, "\n" for a
// line break; "{name|FALLBACK}" gives a field its own stand-in ("{date|FALLBACK:FORMAT}" for a
// formatted date, since a date's format runs to the brace, "|" included). An unknown field, a
// brace left open, a brace in a fallback or a lone "}" is an error naming it.
[[nodiscard]] Result<TextTemplate> parse_text_template(std::string_view text);

// The text for one picture: each field's value, or where the picture lacks it the field's own
// fallback, else `missing`. The fields that came out empty so (no value, no fallback, no
// `missing`) are added to `empty` by name ("{artist}"), each once, when it is given.
[[nodiscard]] std::string fill_text(const TextTemplate& text, const PictureValues& values, std::string_view missing,
    std::vector<std::string>* empty = nullptr);

// "Canon" + "Canon EOS R5" gives "Canon EOS R5"; "NIKON CORPORATION" + "NIKON D850" gives
// "NIKON D850": the model alone when it starts with the make's first word.
[[nodiscard]] std::string camera_name(const std::string& make, const std::string& model);

} // namespace quillora
