#include "watermark/text_engine.h"

#include "watermark/font_lookup.h"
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
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <string>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quillora {

namespace {

    struct FtLibraryFree {
        void operator()(FT_Library p) const { FT_Done_FreeType(p); }
    };
    struct FtFaceFree {
        void operator()(FT_Face p) const { FT_Done_Face(p); }
    };
    struct HbBlobFree {
        void operator()(hb_blob_t* p) const { hb_blob_destroy(p); }
    };
    struct HbFaceFree {
        void operator()(hb_face_t* p) const { hb_face_destroy(p); }
    };
    struct HbFontFree {
        void operator()(hb_font_t* p) const { hb_font_destroy(p); }
    };
    struct HbBufferFree {
        void operator()(hb_buffer_t* p) const { hb_buffer_destroy(p); }
    };
    struct BidiFree {
        void operator()(UBiDi* p) const { ubidi_close(p); }
    };
    struct FtStrokerFree {
        void operator()(FT_Stroker p) const { FT_Stroker_Done(p); }
    };
    struct FtGlyphFree {
        void operator()(FT_Glyph p) const { FT_Done_Glyph(p); }
    };

    using LibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryFree>;
    using FacePtr = std::unique_ptr<FT_FaceRec_, FtFaceFree>;
    using HbBlobPtr = std::unique_ptr<hb_blob_t, HbBlobFree>;
    using HbFacePtr = std::unique_ptr<hb_face_t, HbFaceFree>;
    using HbFontPtr = std::unique_ptr<hb_font_t, HbFontFree>;
    using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferFree>;
    using BidiPtr = std::unique_ptr<UBiDi, BidiFree>;
    using StrokerPtr = std::unique_ptr<FT_StrokerRec_, FtStrokerFree>;
    using GlyphPtr = std::unique_ptr<FT_GlyphRec_, FtGlyphFree>;

    // Hinted outlines only: embedded bitmaps could be monochrome or colour.
    constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;
    constexpr int kMaxPixelSize = 4096;
    constexpr qint64 kMaxFontFileBytes = qint64(256) << 20;
    constexpr int kMaxMarksPerBase = 30;

    // 26.6 fixed point to whole pixels, nearest, halves up (also for negative values).
    int round_26_6(std::int64_t v) { return static_cast<int>((v + 32) >> 6); }

    int clamp_to_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

    Error font_error(const QString& path, const std::string& reason)
    {
        return Error { "The font file \"" + path.toStdString() + "\" could not be loaded: " + reason + "." };
    }

    std::string ft_reason(FT_Error e)
    {
        const char* s = FT_Error_String(e);
        return s ? std::string(s) : "FreeType error " + std::to_string(e);
    }

    // One glyph's bitmap box, from the hinted outline, and its coverage once rasterised.
    struct GlyphEntry {
        int left = 0; // bitmap_left
        int top = 0; // bitmap_top, y up from the baseline
        int width = 0;
        int height = 0;
        bool rasterised = false;
        std::vector<std::uint8_t> coverage;
    };

    // A run of text in one direction and one script, as a range of UTF-16 units.
    struct Segment {
        int start = 0;
        int length = 0;
        bool rtl = false;
    };

    bool is_neutral_script(UScriptCode s) { return s == USCRIPT_COMMON || s == USCRIPT_INHERITED; }

    // Characters drawn with the font of the character before them: marks, joiners, variation
    // selectors and controls, which the shaper places or hides itself.
    bool follows_its_base(UChar32 c)
    {
        return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_CC_MASK | U_GC_CF_MASK)) != 0
            || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }

    // One font file loaded at a size, for FreeType and HarfBuzz, which read its bytes in place.
    struct LoadedFace {
        QByteArray data;
        FacePtr face;
        HbFontPtr hb_font;
    };

    // Reads, checks and opens one face; the error is the reason, without the file's name.
    Result<LoadedFace> load_face(FT_Library library, const QString& path, int index, int pixel_size)
    {
        QFile file(path);
        if (!QFileInfo(path).isFile())
            return Error { "there is no such file" };
        if (!file.open(QIODevice::ReadOnly))
            return Error { file.errorString().toStdString() };
        if (file.size() > kMaxFontFileBytes)
            return Error { "it is too large to be a font" };
        LoadedFace loaded;
        loaded.data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Error { file.errorString().toStdString() };
        const std::string problem
            = sfnt_problem(std::as_bytes(std::span(loaded.data.constData(), loaded.data.size())), index);
        if (!problem.empty())
            return Error { problem };

        FT_Face face = nullptr;
        if (const FT_Error e = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(loaded.data.constData()),
                static_cast<FT_Long>(loaded.data.size()), index, &face))
            return Error { "it is not a usable TrueType font (" + ft_reason(e) + ")" };
        loaded.face.reset(face);
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            return Error { "it holds no scalable outlines" };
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

    // A gray FreeType bitmap into the entry's coverage, 0..255, rows top down.
    void copy_bitmap(const FT_Bitmap& bm, GlyphEntry& e)
    {
        e.width = static_cast<int>(bm.width);
        e.height = static_cast<int>(bm.rows);
        e.coverage.resize(static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height));
        const int max_gray = std::max(1, int(bm.num_grays) - 1);
        for (int r = 0; r < e.height; ++r) {
            // A negative pitch means the rows are stored bottom up.
            const int stored = bm.pitch >= 0 ? r : e.height - 1 - r;
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(stored) * std::abs(bm.pitch);
            std::uint8_t* dst = e.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(e.width);
            for (int c = 0; c < e.width; ++c)
                dst[c] = max_gray == 255 ? src[c] : static_cast<std::uint8_t>((src[c] * 255 + max_gray / 2) / max_gray);
        }
    }

} // namespace

struct Font::Impl {
    LibraryPtr library; // first, so that it outlives the faces
    std::vector<LoadedFace> faces; // 0: the chosen font; then the fallbacks, as they were needed
    std::map<std::pair<std::string, int>, int> fallback_files; // file and face to its place in faces
    std::unordered_map<char32_t, int> fallback_of; // -1: no installed font draws it
    std::vector<char32_t> missing; // since take_missing_characters
    std::unordered_set<char32_t> missing_seen;
    Fallback fallback = Fallback::None;
    HbBufferPtr buffer;
    BidiPtr bidi;
    int pixel_size = 0;
    int ascender = 0;
    int descender = 0;
    std::unordered_map<std::uint64_t, GlyphEntry> glyphs; // by face and glyph
    // Stroked glyphs for outlines, for one stroke radius at a time, by face and glyph.
    std::unordered_map<std::uint64_t, GlyphEntry> stroked;
    int stroke_radius = 0;
    StrokerPtr stroker;
    std::size_t rasterisations = 0;

    GlyphEntry& entry(const ShapedGlyph& g);
    GlyphEntry& stroked_entry(const ShapedGlyph& g);
    void rasterise(const ShapedGlyph& g, GlyphEntry& e);
    [[nodiscard]] Status set_size(int size);
    int face_drawing(UChar32 c);
    void shape_by_coverage(
        const UChar* text, int text_length, const Segment& seg, std::int64_t& pen, std::vector<ShapedGlyph>& out);
    void shape_segment(const UChar* text, int text_length, const Segment& seg, int face, std::int64_t& pen,
        std::vector<ShapedGlyph>& out);
    std::vector<ShapedGlyph> shape(QStringView line);
    LineRaster render(std::span<const ShapedGlyph> glyphs, const ClipRect& clip, int stroke);
};

GlyphEntry& Font::Impl::entry(const ShapedGlyph& g)
{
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
    e.rasterised = true;
    ++rasterisations;
    FT_Face face = faces[g.face].face.get();
    FT_GlyphSlot slot = face->glyph;
    if (FT_Load_Glyph(face, g.glyph_id, kLoadFlags) != 0 || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0
        || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        e.width = e.height = 0;
        return;
    }
    e.left = slot->bitmap_left;
    e.top = slot->bitmap_top;
    copy_bitmap(slot->bitmap, e);
}

// The glyph's outline stroked on both sides by the stroke radius (round joins and caps),
// rasterised at once.
GlyphEntry& Font::Impl::stroked_entry(const ShapedGlyph& g)
{
    auto [it, inserted] = stroked.try_emplace((std::uint64_t(g.face) << 32) | g.glyph_id);
    GlyphEntry& e = it->second;
    if (!inserted)
        return e;
    e.rasterised = true;
    FT_Face face = faces[g.face].face.get();
    if (FT_Load_Glyph(face, g.glyph_id, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return e;
    FT_Glyph raw = nullptr;
    if (FT_Get_Glyph(face->glyph, &raw) != 0)
        return e;
    GlyphPtr glyph(raw);
    // Both calls replace the glyph they are given (and free the old one) when they succeed.
    if (FT_Glyph_Stroke(&raw, stroker.get(), 1) != 0)
        return e;
    (void)glyph.release();
    glyph.reset(raw);
    if (FT_Glyph_To_Bitmap(&raw, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
        return e;
    (void)glyph.release();
    glyph.reset(raw);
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
    for (LoadedFace& loaded : faces) {
        if (const FT_Error e = FT_Set_Pixel_Sizes(loaded.face.get(), 0, static_cast<FT_UInt>(size)))
            return Error { ft_reason(e) };
        hb_font_set_scale(loaded.hb_font.get(), size * 64, size * 64);
    }
    pixel_size = size;
    const FT_Face face = faces[0].face.get();
    ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    glyphs.clear();
    stroked.clear();
    return success();
}

int Font::Impl::face_drawing(UChar32 c)
{
    if (FT_Get_Char_Index(faces[0].face.get(), static_cast<FT_ULong>(c)) != 0)
        return 0;
    if (fallback == Fallback::None)
        return -1;
    if (const auto known = fallback_of.find(static_cast<char32_t>(c)); known != fallback_of.end())
        return known->second;
    int chosen = -1;
    for (const FontFile& file : fonts_drawing(static_cast<char32_t>(c))) {
        const auto key = std::make_pair(file.path, file.index);
        auto at = fallback_files.find(key);
        if (at == fallback_files.end()) {
            // An installed font that fails the checks is passed over like one that lacks c.
            auto loaded = load_face(library.get(), QString::fromStdString(file.path), file.index, pixel_size);
            const int place = loaded ? static_cast<int>(faces.size()) : -1;
            if (loaded)
                faces.push_back(std::move(*loaded));
            at = fallback_files.emplace(key, place).first;
        }
        if (at->second > 0 && FT_Get_Char_Index(faces[at->second].face.get(), static_cast<FT_ULong>(c)) != 0) {
            chosen = at->second;
            break;
        }
    }
    fallback_of.emplace(static_cast<char32_t>(c), chosen);
    return chosen;
}

void Font::Impl::shape_by_coverage(
    const UChar* text, int text_length, const Segment& seg, std::int64_t& pen, std::vector<ShapedGlyph>& out)
{
    // Runs of one face each; the chosen font alone, as nearly always, shapes the segment whole.
    std::vector<std::pair<Segment, int>> runs;
    int face = 0;
    const int end = seg.start + seg.length;
    for (int i = seg.start; i < end;) {
        const int at = i;
        UChar32 c;
        U16_NEXT(text, i, end, c);
        if (!follows_its_base(c) || at == seg.start) {
            face = face_drawing(c);
            if (face < 0) {
                // Drawn as the chosen font's missing glyph, and reported once.
                if (missing_seen.insert(static_cast<char32_t>(c)).second)
                    missing.push_back(static_cast<char32_t>(c));
                face = 0;
            }
        }
        if (!runs.empty() && runs.back().second == face)
            runs.back().first.length = i - runs.back().first.start;
        else
            runs.push_back({ Segment { at, i - at, seg.rtl }, face });
    }
    if (runs.size() <= 1) {
        shape_segment(text, text_length, seg, runs.empty() ? 0 : runs.front().second, pen, out);
        return;
    }
    if (seg.rtl)
        std::reverse(runs.begin(), runs.end());
    for (const auto& [run, run_face] : runs)
        shape_segment(text, text_length, run, run_face, pen, out);
}

void Font::Impl::shape_segment(
    const UChar* text, int text_length, const Segment& seg, int face, std::int64_t& pen, std::vector<ShapedGlyph>& out)
{
    static const hb_language_t undetermined = hb_language_from_string("und", -1);
    hb_buffer_t* buf = buffer.get();
    hb_buffer_clear_contents(buf);
    // The whole line goes in as context so that letters join across segment ends.
    hb_buffer_add_utf16(
        buf, reinterpret_cast<const std::uint16_t*>(text), text_length, static_cast<unsigned>(seg.start), seg.length);
    hb_buffer_set_direction(buf, seg.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // An undetermined language, not the process locale's, so the same text shapes the same everywhere.
    hb_buffer_set_language(buf, undetermined);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(faces[static_cast<std::size_t>(face)].hb_font.get(), buf, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.glyph_id = info[i].codepoint;
        g.face = static_cast<std::uint32_t>(face);
        g.cluster = info[i].cluster;
        g.x = clamp_to_int(round_26_6(pen + pos[i].x_offset));
        g.y = -round_26_6(pos[i].y_offset);
        pen += pos[i].x_advance;
        out.push_back(g);
    }
}

std::vector<ShapedGlyph> Font::Impl::shape(QStringView line)
{
    std::vector<ShapedGlyph> out;
    if (line.isEmpty() || line.size() > INT_MAX / 2)
        return out;
    const auto* text = reinterpret_cast<const UChar*>(line.utf16());
    const int length = static_cast<int>(line.size());

    // Directional runs in visual order; without bidi (it failed) the line is one run left to right.
    std::vector<Segment> runs;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), text, length, UBIDI_DEFAULT_LTR, nullptr, &status);
    const int run_count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    if (U_SUCCESS(status) && run_count > 0) {
        runs.reserve(static_cast<std::size_t>(run_count));
        for (int i = 0; i < run_count; ++i) {
            Segment run;
            run.rtl = ubidi_getVisualRun(bidi.get(), i, &run.start, &run.length) == UBIDI_RTL;
            runs.push_back(run);
        }
    } else {
        runs.push_back(Segment { 0, length, false });
    }

    out.reserve(static_cast<std::size_t>(length));
    std::int64_t pen = 0;
    std::vector<Segment> scripts;
    for (const Segment& run : runs) {
        // Split the run where the script changes; common and inherited characters (blanks,
        // digits, marks, emoji) belong to the script before them, or after them at the start.
        // A letter carrying more marks than kMaxMarksPerBase has the rest shaped apart, as the
        // stream-safe text format breaks such sequences: HarfBuzz's mark attachment takes time
        // quadratic in the marks of one letter.
        scripts.clear();
        UScriptCode current = USCRIPT_COMMON;
        int seg_start = run.start;
        int marks = 0;
        const int end = run.start + run.length;
        for (int i = run.start; i < end;) {
            UChar32 c;
            const int at = i;
            U16_NEXT(text, i, end, c);
            if (U_GET_GC_MASK(c) & U_GC_M_MASK) {
                if (++marks > kMaxMarksPerBase) {
                    scripts.push_back(Segment { seg_start, at - seg_start, run.rtl });
                    seg_start = at;
                    marks = 1;
                }
                continue;
            }
            marks = 0;
            UErrorCode err = U_ZERO_ERROR;
            const UScriptCode s = uscript_getScript(c, &err);
            if (U_FAILURE(err) || is_neutral_script(s) || s == current)
                continue;
            if (!is_neutral_script(current) && at > seg_start) {
                scripts.push_back(Segment { seg_start, at - seg_start, run.rtl });
                seg_start = at;
            }
            current = s;
        }
        scripts.push_back(Segment { seg_start, end - seg_start, run.rtl });
        if (run.rtl)
            std::reverse(scripts.begin(), scripts.end());
        for (const Segment& seg : scripts)
            shape_by_coverage(text, length, seg, pen, out);
    }
    return out;
}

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
    std::int64_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const ShapedGlyph& g : shaped) {
        GlyphEntry& e = stroke > 0 ? stroked_entry(g) : entry(g);
        if (e.width <= 0 || e.height <= 0)
            continue;
        const std::int64_t gx = std::int64_t(g.x) + e.left;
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
        visible.push_back(Placed { &e, &g });
    }
    if (visible.empty())
        return raster;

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
        return font_error(path, loaded.error());
    impl->faces.push_back(std::move(*loaded));
    const FT_Face face = impl->faces[0].face.get();

    impl->pixel_size = pixel_size;
    impl->fallback = choice.fallback;
    impl->ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    impl->descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    impl->buffer.reset(hb_buffer_create());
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
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

int Font::pixel_size() const { return impl_->pixel_size; }
int Font::ascender() const { return impl_->ascender; }
int Font::descender() const { return impl_->descender; }
std::size_t Font::rasterisations() const { return impl_->rasterisations; }

std::vector<char32_t> Font::take_missing_characters()
{
    impl_->missing_seen.clear();
    return std::exchange(impl_->missing, {});
}

std::vector<ShapedGlyph> Font::shape_line(QStringView line) { return impl_->shape(line); }

LineRaster Font::render_line(QStringView line, const ClipRect& clip)
{
    const std::vector<ShapedGlyph> shaped = impl_->shape(line);
    return impl_->render(shaped, clip, 0);
}

LineRaster Font::render_glyphs(std::span<const ShapedGlyph> glyphs, const ClipRect& clip)
{
    return impl_->render(glyphs, clip, 0);
}

LineRaster Font::render_stroked(std::span<const ShapedGlyph> glyphs, const ClipRect& clip, int radius)
{
    if (radius <= 0)
        return {};
    if (radius != impl_->stroke_radius) {
        FT_Stroker_Set(impl_->stroker.get(), static_cast<FT_Fixed>(radius) * 64, FT_STROKER_LINECAP_ROUND,
            FT_STROKER_LINEJOIN_ROUND, 0);
        impl_->stroke_radius = radius;
        impl_->stroked.clear();
    }
    return impl_->render(glyphs, clip, radius);
}

TextBox Font::ink_box(std::span<const ShapedGlyph> glyphs)
{
    TextBox box;
    for (const ShapedGlyph& g : glyphs) {
        const GlyphEntry& e = impl_->entry(g);
        if (e.width <= 0 || e.height <= 0)
            continue;
        const int x0 = g.x + e.left;
        const int y0 = impl_->ascender - e.top + g.y;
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
    if (pixel_size == impl_->pixel_size)
        return success();
    if (Status sized = impl_->set_size(pixel_size); !sized)
        return Error { "The font cannot be set to " + std::to_string(pixel_size) + " pixels: " + sized.error() + "." };
    return success();
}

} // namespace quillora
