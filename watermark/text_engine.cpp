/*
 * Loads a font file into FreeType and HarfBuzz and turns shaped glyphs into clipped 8-bit coverage
 * masks. Font forwards to its Impl, which holds the faces, the stroker and two glyph caches, one
 * plain and one stroked. Drawing looks up cache entries, picks the visible ones by their boxes,
 * then merges their bitmaps into one mask. Cached boxes and bitmaps hold for one em size, so a
 * change of size empties both caches.
 */
#include "watermark/text_engine.h"

#include "watermark/font_impl.h"
#include "watermark/sfnt_check.h"

#include <QFile>
#include <QFileInfo>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <string>
#include <utility>

namespace quillora {

using namespace font_detail;

namespace {

    // Keeps the 26.6 scale given to HarfBuzz well inside an int: 4096 * 64 is 262144.
    constexpr int kMaxPixelSize = 4096;
    constexpr qint64 kMaxFontFileBytes = qint64(256) << 20;

    // The reason is a clause without a full stop, since it is set into the middle of a sentence.
    Error font_error(const QString& path, const std::string& reason, ErrorKind kind = ErrorKind::Other)
    {
        return Error { "The font file \"" + path.toStdString() + "\" could not be loaded: " + reason + ".", kind };
    }

    // A gray FreeType bitmap into the entry's coverage, 0..255, rows top down.
    void copy_bitmap(const FT_Bitmap& bm, GlyphEntry& e)
    {
        e.width = static_cast<int>(bm.width);
        e.height = static_cast<int>(bm.rows);
        e.coverage.resize(static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height));
        // With 256 grays the bytes are copied as they are; fewer are stretched to 0..255 with
        // rounding. With 5 grays max_gray is 4, and a value of 2 becomes (2 * 255 + 2) / 4 = 128.
        // The lower bound of 1 prevents a division by zero.
        const int max_gray = std::max(1, int(bm.num_grays) - 1);
        for (int r = 0; r < e.height; ++r) {
            // A negative pitch means the rows are stored bottom up.
            const int stored = bm.pitch >= 0 ? r : e.height - 1 - r;
            // The pitch is the distance in bytes between stored rows and may exceed the width, so
            // source rows are stepped by it while the copy is packed.
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(stored) * std::abs(bm.pitch);
            std::uint8_t* dst = e.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(e.width);
            for (int c = 0; c < e.width; ++c)
                dst[c] = max_gray == 255 ? src[c] : static_cast<std::uint8_t>((src[c] * 255 + max_gray / 2) / max_gray);
        }
    }

} // namespace

namespace font_detail {

    // Failures are returned as bare reasons; Font::load adds the path and the rest of the
    // sentence.
    Result<LoadedFace> load_face(FT_Library library, const QString& path, int index, int pixel_size)
    {
        QFile file(path);
        if (!QFileInfo(path).isFile())
            return Error { "there is no such file" };
        if (!file.open(QIODevice::ReadOnly))
            return Error { file.errorString().toStdString() };
        // Tested before reading, so that an oversized file is never pulled into memory.
        if (file.size() > kMaxFontFileBytes)
            return Error { "it is too large to be a font" };
        LoadedFace loaded;
        // These bytes must live as long as the face and the HarfBuzz font: FT_New_Memory_Face and
        // the read-only blob both point into them without copying. Moving a QByteArray leaves its
        // buffer where it is, but changing the array would break both.
        loaded.data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Error { file.errorString().toStdString() };
        if (Status sound = check_sfnt(std::as_bytes(std::span(loaded.data.constData(), loaded.data.size())), index);
            !sound)
            return sound.failure();

        FT_Face face = nullptr;
        if (const FT_Error e = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(loaded.data.constData()),
                static_cast<FT_Long>(loaded.data.size()), index, &face))
            return Error { "it is not a usable TrueType font (" + ft_reason(e) + ")" };
        // Owned from here on, so the early returns below release the face.
        loaded.face.reset(face);
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            return Error { "it holds no scalable outlines" };
        // A width of 0 tells FreeType to use the height for both directions.
        if (const FT_Error e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)))
            return Error { "it cannot be set to " + std::to_string(pixel_size) + " pixels (" + ft_reason(e) + ")" };

        // The font holds its own references to the face and the blob.
        const HbBlobPtr blob(hb_blob_create(loaded.data.constData(), static_cast<unsigned>(loaded.data.size()),
            HB_MEMORY_MODE_READONLY, nullptr, nullptr));
        const HbFacePtr hb_face(hb_face_create(blob.get(), static_cast<unsigned>(index)));
        loaded.hb_font.reset(hb_font_create(hb_face.get()));
        hb_ot_font_set_funcs(loaded.hb_font.get());
        // Positions come back in 26.6 pixels, like FreeType's.
        hb_font_set_scale(loaded.hb_font.get(), pixel_size * 64, pixel_size * 64);
        return loaded;
    }

    std::string ft_reason(FT_Error e)
    {
        // FT_Error_String gives null when FreeType was built without its error texts, hence the
        // number as a substitute.
        const char* s = FT_Error_String(e);
        return s ? std::string(s) : "FreeType error " + std::to_string(e);
    }

} // namespace font_detail

// Finds or creates the plain cache entry with only its box filled in; render calls rasterise
// later, for visible glyphs. A glyph that fails to load keeps its entry and is not loaded again
// until the cache is emptied.
GlyphEntry& Font::Impl::entry(const ShapedGlyph& g)
{
    // The face takes the upper 32 bits and the glyph the lower, so equal glyph ids in different
    // faces stay apart: face 1, glyph 5 gives 4294967301.
    auto [it, inserted] = glyphs.try_emplace((std::uint64_t(g.face) << 32) | g.glyph_id);
    GlyphEntry& e = it->second;
    FT_Face face = faces[g.face].face.get();
    // Loading the outline presets the bitmap box without rasterising it.
    if (inserted && FT_Load_Glyph(face, g.glyph_id, kLoadFlags) == 0
        && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        e.left = face->glyph->bitmap_left;
        e.top = face->glyph->bitmap_top;
        e.width = static_cast<int>(face->glyph->bitmap.width);
        e.height = static_cast<int>(face->glyph->bitmap.rows);
    }
    return e;
}

void Font::Impl::rasterise(const ShapedGlyph& g, GlyphEntry& e)
{
    // Set before the attempt, so a glyph that cannot be drawn is not tried again at every drawing.
    e.rasterised = true;
    ++rasterisations;
    FT_Face face = faces[g.face].face.get();
    FT_GlyphSlot slot = face->glyph;
    if (FT_Load_Glyph(face, g.glyph_id, kLoadFlags) != 0 || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0
        || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        // A zero box makes the copying loops in render run no times, so the missing coverage is
        // never read.
        e.width = e.height = 0;
        return;
    }
    e.left = slot->bitmap_left;
    e.top = slot->bitmap_top;
    // The slot's bitmap is overwritten by the next glyph loaded from this face, so it is copied
    // now.
    copy_bitmap(slot->bitmap, e);
}

// The glyph's outline stroked on both sides by the stroke radius (round joins and caps),
// rasterised at once.
GlyphEntry& Font::Impl::stroked_entry(const ShapedGlyph& g)
{
    // The radius is not part of the key: this cache holds glyphs of one radius only, and
    // render_stroked empties it when the radius changes.
    auto [it, inserted] = stroked.try_emplace((std::uint64_t(g.face) << 32) | g.glyph_id);
    GlyphEntry& e = it->second;
    if (!inserted)
        return e;
    e.rasterised = true;
    FT_Face face = faces[g.face].face.get();
    if (FT_Load_Glyph(face, g.glyph_id, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return e;
    FT_Glyph raw = nullptr;
    // Takes a copy of the outline out of the slot, so the stroker works on a glyph owned here.
    if (FT_Get_Glyph(face->glyph, &raw) != 0)
        return e;
    GlyphPtr glyph(raw);
    // Both calls replace the glyph they are given (and free the old one) when they succeed.
    if (FT_Glyph_Stroke(&raw, stroker.get(), 1) != 0)
        return e;
    (void)glyph.release();
    // The old glyph is already freed, so without the release above, reset would free it a second
    // time. If the call fails, the guard still owns the old glyph.
    glyph.reset(raw);
    if (FT_Glyph_To_Bitmap(&raw, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
        return e;
    (void)glyph.release();
    glyph.reset(raw);
    // FT_Glyph_To_Bitmap leaves a bitmap glyph behind the general pointer, which makes this cast
    // valid.
    const auto* bitmap = reinterpret_cast<const FT_BitmapGlyphRec*>(raw);
    if (bitmap->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return e;
    ++rasterisations;
    e.left = bitmap->left;
    e.top = bitmap->top;
    copy_bitmap(bitmap->bitmap, e);
    return e;
}

Status Font::Impl::set_size(int size)
{
    if (size < 1 || size > kMaxPixelSize)
        return Error { "the size of " + std::to_string(size) + " pixels is not supported" };
    // Fallback faces are resized along with the chosen one, and each HarfBuzz scale must match its
    // FreeType size, or advances would not fit the bitmaps.
    for (LoadedFace& loaded : faces) {
        if (const FT_Error e = FT_Set_Pixel_Sizes(loaded.face.get(), 0, static_cast<FT_UInt>(size)))
            return Error { ft_reason(e) };
        hb_font_set_scale(loaded.hb_font.get(), size * 64, size * 64);
    }
    pixel_size = size;
    const FT_Face face = faces[0].face.get();
    // Rounds 26.6 units up to whole pixels: 912 (14.25 pixels) gives 975 >> 6 = 15. FreeType's
    // descender is negative below the baseline, so it is negated first: -224 gives 287 >> 6 = 4.
    // Only the chosen font sets these, not the fallbacks.
    ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    glyphs.clear();
    stroked.clear();
    return success();
}

// Works in two passes: the first collects visible glyphs and the union of their clipped boxes, the
// second rasterises what is still missing and merges it into a mask of that size.
LineRaster Font::Impl::render(std::span<const ShapedGlyph> shaped, const ClipRect& clip, int stroke)
{
    LineRaster raster;
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0)
        return raster;

    // Only glyphs that reach into the clip are rasterised; the mask spans what they cover there.
    // Boxes come from the outlines, preset by FreeType exactly as rasterising will give them.
    struct Placed {
        GlyphEntry* glyph;
        const ShapedGlyph* shaped;
    };
    std::vector<Placed> visible;
    // Starts inside out, so the first visible glyph sets all four edges.
    std::int64_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const ShapedGlyph& g : shaped) {
        GlyphEntry& e = stroke > 0 ? stroked_entry(g) : entry(g);
        if (e.width <= 0 || e.height <= 0)
            continue;
        const std::int64_t gx = std::int64_t(g.x) + e.left;
        // Turns FreeType's upward top into a row below the ascender line: with an ascender of 20
        // and a top of 15, the glyph starts at row 5. The sums are 64-bit so that far-off
        // positions cannot overflow.
        const std::int64_t gy = std::int64_t(ascender) - e.top + g.y;
        const std::int64_t cx0 = std::max<std::int64_t>(gx, clip.x0);
        const std::int64_t cy0 = std::max<std::int64_t>(gy, clip.y0);
        const std::int64_t cx1 = std::min<std::int64_t>(gx + e.width, clip.x1);
        const std::int64_t cy1 = std::min<std::int64_t>(gy + e.height, clip.y1);
        if (cx0 >= cx1 || cy0 >= cy1)
            continue;
        x0 = std::min(x0, cx0);
        y0 = std::min(y0, cy0);
        x1 = std::max(x1, cx1);
        y1 = std::max(y1, cy1);
        // Keeps a pointer into the cache while later glyphs may still add entries, so the cache's
        // map must not move its elements as it grows.
        visible.push_back(Placed { &e, &g });
    }
    if (visible.empty())
        return raster;

    // The union lies within the clip, so its edges fit an int again.
    raster.left = static_cast<int>(x0);
    raster.top = static_cast<int>(y0);
    raster.width = static_cast<int>(x1 - x0);
    raster.height = static_cast<int>(y1 - y0);
    raster.coverage.assign(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height), 0);
    for (const Placed& p : visible) {
        GlyphEntry& e = *p.glyph;
        if (!e.rasterised)
            rasterise(*p.shaped, e);
        // Glyph box in mask coordinates, cut to the mask.
        const std::int64_t gx = std::int64_t(p.shaped->x) + e.left - x0;
        const std::int64_t gy = std::int64_t(ascender) - e.top + p.shaped->y - y0;
        // For a glyph 10 wide at gx = -3 in a mask 5 wide, c0 is 3 and c1 is 8, which lands in
        // mask columns 0 to 4. Rows are cut the same way.
        const int c0 = static_cast<int>(std::clamp<std::int64_t>(-gx, 0, e.width));
        const int c1 = static_cast<int>(std::clamp<std::int64_t>(raster.width - gx, 0, e.width));
        const int r0 = static_cast<int>(std::clamp<std::int64_t>(-gy, 0, e.height));
        const int r1 = static_cast<int>(std::clamp<std::int64_t>(raster.height - gy, 0, e.height));
        for (int r = r0; r < r1; ++r) {
            const std::uint8_t* src = e.coverage.data() + static_cast<std::size_t>(r) * std::size_t(e.width);
            std::uint8_t* dst = raster.coverage.data() + static_cast<std::size_t>(gy + r) * std::size_t(raster.width);
            for (int c = c0; c < c1; ++c)
                dst[gx + c] = std::max(dst[gx + c], src[c]);
        }
    }
    return raster;
}

// The library comes first because the face and the stroker are made from it. Impl owns each piece
// as soon as it exists, so a failure at any step releases the earlier ones.
Result<Font> Font::load(const QString& path, int pixel_size, const FaceChoice& choice)
{
    if (pixel_size < 1 || pixel_size > kMaxPixelSize)
        return font_error(path, "the size of " + std::to_string(pixel_size) + " pixels is not supported");
    auto impl = std::make_unique<Impl>();
    FT_Library library = nullptr;
    if (const FT_Error e = FT_Init_FreeType(&library))
        return font_error(path, ft_reason(e));
    impl->library.reset(library);
    auto loaded = load_face(library, path, choice.index, pixel_size);
    if (!loaded)
        return font_error(path, loaded.error(), loaded.failure().kind);
    // Index 0 is the chosen font; ShapedGlyph::face counts into this list.
    impl->faces.push_back(std::move(*loaded));
    const FT_Face face = impl->faces[0].face.get();

    impl->pixel_size = pixel_size;
    impl->fallback = choice.fallback;
    impl->ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    impl->descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    impl->buffer.reset(hb_buffer_create());
    // HarfBuzz returns an inert buffer rather than null when memory runs out, so a null test would
    // not notice.
    if (!hb_buffer_allocation_successful(impl->buffer.get()))
        return font_error(path, "out of memory");

    impl->bidi.reset(ubidi_open());
    if (!impl->bidi)
        return font_error(path, "out of memory");
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(library, &stroker) != 0)
        return font_error(path, "out of memory");
    impl->stroker.reset(stroker);
    return Font(std::move(impl));
}

Font::Font(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
// Defaulted here because destroying a unique_ptr needs the complete Impl. A moved-from Font holds
// no Impl and may only be assigned to or destroyed.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

int Font::pixel_size() const { return impl_->pixel_size; }
int Font::ascender() const { return impl_->ascender; }
int Font::descender() const { return impl_->descender; }
std::size_t Font::rasterisations() const { return impl_->rasterisations; }

std::vector<char32_t> Font::take_missing_characters()
{
    // The seen set and the list are emptied together, so a character already handed out can be
    // reported again.
    impl_->missing_seen.clear();
    return std::exchange(impl_->missing, {});
}

std::vector<ShapedGlyph> Font::shape_line(QStringView line) { return impl_->shape(line); }

LineRaster Font::render_line(QStringView line, const ClipRect& clip)
{
    const std::vector<ShapedGlyph> shaped = impl_->shape(line);
    return impl_->render(shaped, clip, 0);
}

// The glyphs must come from this Font at its present size, as their face numbers index its list
// unchecked.
LineRaster Font::render_glyphs(std::span<const ShapedGlyph> glyphs, const ClipRect& clip)
{
    return impl_->render(glyphs, clip, 0);
}

LineRaster Font::render_stroked(std::span<const ShapedGlyph> glyphs, const ClipRect& clip, int radius)
{
    if (radius <= 0)
        return {};
    // The stroker takes the radius in 26.6 units, so 3 pixels are passed as 192. Alternating
    // between radii strokes the glyphs anew each time, while repeating one reuses them.
    if (radius != impl_->stroke_radius) {
        FT_Stroker_Set(impl_->stroker.get(), static_cast<FT_Fixed>(radius) * 64, FT_STROKER_LINECAP_ROUND,
            FT_STROKER_LINEJOIN_ROUND, 0);
        impl_->stroke_radius = radius;
        impl_->stroked.clear();
    }
    return impl_->render(glyphs, clip, radius);
}

// Uses the same placement as render but without a clip, and reads only preset boxes, so nothing is
// rasterised.
TextBox Font::ink_box(std::span<const ShapedGlyph> glyphs)
{
    TextBox box;
    for (const ShapedGlyph& g : glyphs) {
        const GlyphEntry& e = impl_->entry(g);
        if (e.width <= 0 || e.height <= 0)
            continue;
        const int x0 = g.x + e.left;
        const int y0 = impl_->ascender - e.top + g.y;
        // The first inked glyph replaces the box; merging it with the initial zeros would stretch
        // the result to the anchor.
        if (box.empty()) {
            box = TextBox { x0, y0, x0 + e.width, y0 + e.height };
        } else {
            box.x0 = std::min(box.x0, x0);
            box.y0 = std::min(box.y0, y0);
            box.x1 = std::max(box.x1, x0 + e.width);
            box.y1 = std::max(box.y1, y0 + e.height);
        }
    }
    return box;
}

Status Font::set_pixel_size(int pixel_size)
{
    // An unchanged size returns early and keeps the caches filled.
    if (pixel_size == impl_->pixel_size)
        return success();
    if (Status sized = impl_->set_size(pixel_size); !sized)
        return Error { "The font cannot be set to " + std::to_string(pixel_size) + " pixels: " + sized.error() + "." };
    return success();
}

} // namespace quillora
