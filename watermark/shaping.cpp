// Shaping a line: its directional and script runs, the face that draws each character (the
// chosen font, else an installed fallback), and HarfBuzz's glyphs and positions.

#include "watermark/font_impl.h"

#include "watermark/font_lookup.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillora {

using namespace font_detail;

namespace {

    constexpr int kMaxMarksPerBase = 30;

    // 26.6 fixed point to whole pixels, nearest, halves up (also for negative values).
    int round_26_6(std::int64_t v) { return static_cast<int>((v + 32) >> 6); }

    int clamp_to_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN / 2, INT_MAX / 2)); }

    bool is_neutral_script(UScriptCode s) { return s == USCRIPT_COMMON || s == USCRIPT_INHERITED; }

    // Characters drawn with the font of the character before them: marks, joiners, variation
    // selectors and controls, which the shaper places or hides itself.
    bool follows_its_base(UChar32 c)
    {
        return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_CC_MASK | U_GC_CF_MASK)) != 0
            || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }

} // namespace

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

} // namespace quillora
