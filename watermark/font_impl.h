#pragma once

// The text engine's inside, shared by its loading and rendering (text_engine.cpp) and its
// shaping (shaping.cpp); nothing else includes it.

#include "base/result.h"
#include "watermark/text_engine.h"

#include <QByteArray>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb.h>
#include <unicode/ubidi.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillora {

namespace font_detail {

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
    inline constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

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

    // One font file loaded at a size, for FreeType and HarfBuzz, which read its bytes in place.
    struct LoadedFace {
        QByteArray data;
        FacePtr face;
        HbFontPtr hb_font;
    };

    // Reads, checks and opens one face; the error is the reason, without the file's name.
    [[nodiscard]] Result<LoadedFace> load_face(FT_Library library, const QString& path, int index, int pixel_size);

    // FreeType's words for an error.
    [[nodiscard]] std::string ft_reason(FT_Error e);

} // namespace font_detail

struct Font::Impl {
    font_detail::LibraryPtr library; // first, so that it outlives the faces
    std::vector<font_detail::LoadedFace> faces; // 0: the chosen font; then the fallbacks, as they were needed
    std::map<std::pair<std::string, int>, int> fallback_files; // file and face to its place in faces
    std::unordered_map<char32_t, int> fallback_of; // -1: no installed font draws it
    std::vector<char32_t> missing; // since take_missing_characters
    std::unordered_set<char32_t> missing_seen;
    Fallback fallback = Fallback::None;
    font_detail::HbBufferPtr buffer;
    font_detail::BidiPtr bidi;
    int pixel_size = 0;
    int ascender = 0;
    int descender = 0;
    std::unordered_map<std::uint64_t, font_detail::GlyphEntry> glyphs; // by face and glyph
    // Stroked glyphs for outlines, for one stroke radius at a time, by face and glyph.
    std::unordered_map<std::uint64_t, font_detail::GlyphEntry> stroked;
    int stroke_radius = 0;
    font_detail::StrokerPtr stroker;
    std::size_t rasterisations = 0;

    font_detail::GlyphEntry& entry(const ShapedGlyph& g);
    font_detail::GlyphEntry& stroked_entry(const ShapedGlyph& g);
    void rasterise(const ShapedGlyph& g, font_detail::GlyphEntry& e);
    [[nodiscard]] Status set_size(int size);
    int face_drawing(UChar32 c);
    void shape_by_coverage(const UChar* text, int text_length, const font_detail::Segment& seg, std::int64_t& pen,
        std::vector<ShapedGlyph>& out);
    void shape_segment(const UChar* text, int text_length, const font_detail::Segment& seg, int face, std::int64_t& pen,
        std::vector<ShapedGlyph>& out);
    std::vector<ShapedGlyph> shape(QStringView line);
    LineRaster render(std::span<const ShapedGlyph> glyphs, const ClipRect& clip, int stroke);
};

} // namespace quillora
