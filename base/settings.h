#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct FontEntry {
    std::string_view display_name;
    std::string_view stem;
};

// The font menu's names and the font file stems behind them, in menu order.
inline constexpr std::array<FontEntry, 5> kFontTypes { {
    { "Arial", "arial" },
    { "Impact", "impact" },
    { "Times New Roman", "times" },
    { "Lucida Sans", "l_10646" },
    { "Courier New", "cour" },
} };

inline constexpr std::string_view kStartFont = "arial";
inline constexpr int kStartFontSize = 40;
inline constexpr int kStartRotation = 45;
inline constexpr int kStartTransparency = 128;
inline constexpr int kStartQuality = 75; // JPEG, as the window saves

// The display name of the start font ("Arial"), for help texts.
[[nodiscard]] constexpr std::string_view start_font_name()
{
    for (const auto& entry : kFontTypes)
        if (entry.stem == kStartFont)
            return entry.display_name;
    return kStartFont;
}

struct SettingRange {
    int low;
    int high;
};
inline constexpr SettingRange kFontSizeRange { 20, 200 };
inline constexpr SettingRange kRotationRange { 0, 180 };
inline constexpr SettingRange kTransparencyRange { 0, 255 };

// The stem for a display name or for a stem itself; nothing for an unknown name.
[[nodiscard]] std::optional<std::string_view> font_stem(std::string_view name);

// "{'Arial': 'arial', 'Impact': 'impact', ...}", the start-up trace of the table.
[[nodiscard]] std::string font_table_line();

// A slider position to its setting: the nearest integer, halves to the even one.
[[nodiscard]] int slider_setting(double position);

// Where a stem's font file lives: <assets>/<stem>.ttf.
[[nodiscard]] QString font_file_name(std::string_view stem);
[[nodiscard]] QString font_path(const QString& assets_dir, std::string_view stem);
// The window's fonts folder: assets/ of the working folder when there is one, else the
// installed one (share/quillora/assets beside the program's bin/) when that exists.
[[nodiscard]] QString window_assets_dir(const QString& installed);

} // namespace quillora
