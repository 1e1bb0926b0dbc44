// Arbitrary UTF-8 text, one of the five fonts and a size → the text engine: shaping, one
// clipped line's raster and multi-line drawing into a small layer.
//
// Oracles: every glyph's cluster lies inside its line; a line's raster has width × height
// coverage and stays inside the clip it was given.

#include "fuzz/oracle.h"
#include "base/settings.h"
#include "watermark/alpha_mask.h"
#include "watermark/draw_text.h"
#include "watermark/text_engine.h"

#include <FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using quillora::fuzzing::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int font_index = input.ConsumeIntegralInRange<int>(0, int(quillora::kFontTypes.size()) - 1);
    const int pixel_size = input.ConsumeIntegralInRange(1, 300);
    quillora::ClipRect clip;
    clip.x0 = input.ConsumeIntegralInRange(-2000, 2000);
    clip.y0 = input.ConsumeIntegralInRange(-2000, 2000);
    clip.x1 = clip.x0 + input.ConsumeIntegralInRange(-10, 1500);
    clip.y1 = clip.y0 + input.ConsumeIntegralInRange(-10, 1500);
    const double x = input.ConsumeFloatingPointInRange(-3000.0, 3000.0);
    const double y = input.ConsumeFloatingPointInRange(-3000.0, 3000.0);
    const int pitch = input.ConsumeIntegralInRange(-50, 400);
    const auto ink = input.ConsumeIntegral<std::uint8_t>();
    const std::string utf8 = input.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));

    auto font = quillora::Font::load(
        quillora::font_path(QStringLiteral(QUILLORA_ASSETS), quillora::kFontTypes[std::size_t(font_index)].stem),
        pixel_size);
    if (!font)
        fail("a deployed font does not load");

    // shape_line and render_line take one line; draw_text splits at line breaks itself.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));

    for (const auto& glyph : font->shape_line(line))
        if (glyph.cluster >= std::uint32_t(line.size()) && !line.isEmpty())
            fail("cluster outside the line");

    const quillora::LineRaster raster = font->render_line(line, clip);
    if (!raster.empty()) {
        if (raster.coverage.size() != std::size_t(raster.width) * std::size_t(raster.height))
            fail("coverage is not width x height");
        if (raster.left < clip.x0 || raster.top < clip.y0 || raster.left + raster.width > clip.x1
            || raster.top + raster.height > clip.y1)
            fail("raster outside its clip");
    }

    quillora::AlphaMask layer(257, 131);
    quillora::paint_line(layer, raster, int(x) % 400, int(y) % 400, ink);
    quillora::draw_text(layer, *font, text, x, y, pitch, ink);
    return 0;
}
