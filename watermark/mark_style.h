#pragma once

#include "base/settings.h"

#include <cstdint>
#include <optional>

namespace quillora {

// A straight (not premultiplied) colour with its alpha.
struct Rgba {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba kWhite { 255, 255, 255, 255 };
inline constexpr Rgba kBlack { 0, 0, 0, 255 };
// The dark ink --color auto picks: near-black, so it reads as ink rather than a hole.
inline constexpr Rgba kNearBlack { 26, 26, 26, 255 };

// A stroke around the glyphs, under the fill; width 0 draws none.
struct Outline {
    int width = 0; // pixels on each side of the outline
    Rgba color = kBlack;
    // When given, the width is this percent of the text size (resolved_lengths).
    std::optional<double> width_share {};
};

// A blurred copy of the text (fill and outline) offset under it.
struct Shadow {
    bool on = false;
    int dx = 0; // pixels right on the picture, also for a turned pattern
    int dy = 0; // pixels down
    int blur = 0; // radius in pixels, about two standard deviations of the Gaussian
    Rgba color = kBlack;
    // When given, that length is this percent of the text size instead (resolved_lengths).
    std::optional<double> dx_share {};
    std::optional<double> dy_share {};
    std::optional<double> blur_share {};
};

// How the text is inked. Each colour's alpha is multiplied by the request's transparency
// (both 0..255, rounded), so the defaults give white at exactly that alpha.
struct MarkStyle {
    Rgba color = kWhite;
    bool auto_color = false; // white or near-black per picture (contrast_ink)
    Outline outline {};
    Shadow shadow {};
};

// The picture's side a relative font size is a share of.
enum class SizeSide { Short, Long, Width };

// Where the single line goes.
enum class Anchor { Default, TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// What a line too long for its place does.
enum class Fit { Shrink, Clip };

// The single layout's place: Default keeps the window's rule (margin and fit unused).
struct Placement {
    Anchor anchor = Anchor::Default;
    double margin = 0; // from the edges: pixels, or percent of the shorter side when margin_relative
    bool margin_relative = false;
    Fit fit = Fit::Shrink;
};

// The tiled layout's grid: off keeps the window's grid.
struct CoverPattern {
    bool on = false;
    double gap_x = 1; // blank between copies, in text heights
    double gap_y = 0.5; // blank between rows, in text heights
};

// The limits the faces offer for a mark, as base/settings.h gives them for size, rotation and
// transparency.
inline constexpr SettingRange kOutlineWidthRange { 1, 50 }; // pixels on each side
inline constexpr SettingRange kShadowOffsetRange { -500, 500 }; // pixels right and down
inline constexpr SettingRange kShadowBlurRange { 0, 100 }; // radius in pixels
// The same lengths as percent of the text size.
inline constexpr SettingRange kOutlineShareRange { 0, 50 }; // above 0
inline constexpr SettingRange kShadowOffsetShareRange { -100, 100 };
inline constexpr SettingRange kShadowBlurShareRange { 0, 100 };
inline constexpr SettingRange kMarginRange { 0, 10000 }; // pixels from the edges
inline constexpr SettingRange kMarginShareRange { 0, 50 }; // percent of the shorter side
inline constexpr SettingRange kSpacingRange { 0, 10 }; // text heights between copies and rows
inline constexpr SettingRange kLogoPixelsRange { 1, 20000 }; // the logo's height in pixels

} // namespace quillora
