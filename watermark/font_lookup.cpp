/*
 * Asks fontconfig for installed font files, either by a font name or by a character that must be
 * drawn. Both lookups build a pattern, let fontconfig apply its substitutions and defaults, and
 * then check the answer themselves, because fontconfig returns near matches too. They share one
 * configuration and hold one mutex from start to end. Results are copied out as a path and a face
 * index, so they stay valid after the fontconfig objects are freed.
 */
#include "watermark/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <QString>

#include <memory>
#include <mutex>

namespace quillora {

namespace {

    struct PatternFree {
        void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    };
    struct FontSetFree {
        void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
    };
    struct CharSetFree {
        void operator()(FcCharSet* p) const { FcCharSetDestroy(p); }
    };
    using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
    using FontSetPtr = std::unique_ptr<FcFontSet, FontSetFree>;
    using CharSetPtr = std::unique_ptr<FcCharSet, CharSetFree>;

    constexpr std::size_t kMaxCandidates = 4;

    // One configuration for the process, read on first use; lookups take turns.
    std::mutex lookup_mutex;
    // Call this with lookup_mutex held. The first result is kept for good, a null one included, so
    // callers test it each time.
    FcConfig* config()
    {
        static FcConfig* const loaded = FcInitLoadConfigAndFonts();
        return loaded;
    }

    // Gives the first value of the property, or an empty string when there is none. The pattern
    // owns the characters, so they are copied.
    std::string string_of(FcPattern* pattern, const char* object)
    {
        FcChar8* value = nullptr;
        if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
            return {};
        return reinterpret_cast<const char*>(value);
    }

    FontFile file_of(FcPattern* pattern)
    {
        int index = 0;
        if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        // The high bits of a variable font's index name an instance; the face is the low part.
        return FontFile { string_of(pattern, FC_FILE), index & 0xffff };
    }

    // A font can list several family names, for instance in different languages, so each is
    // compared until fontconfig has no more.
    bool has_family(FcPattern* pattern, const std::string& family)
    {
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
            if (QString::fromUtf8(reinterpret_cast<const char*>(value))
                    .compare(QString::fromStdString(family), Qt::CaseInsensitive)
                == 0)
                return true;
        return false;
    }

} // namespace

Result<FontFile> find_installed_font(const std::string& pattern_text)
{
    const std::scoped_lock lock(lookup_mutex);
    FcConfig* fc = config();
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text.c_str())));
    if (!fc || !pattern)
        return Error { "\"" + pattern_text + "\" is not a font name fontconfig understands" };
    // The family is read before substitution, which can add other families to the pattern and so
    // hide what was asked for.
    const std::string family = string_of(pattern.get(), FC_FAMILY);
    FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const PatternPtr match(FcFontMatch(fc, pattern.get(), &result));
    // FcFontMatch gives the closest font even when the named one is absent, so the match counts
    // only if it bears the requested family.
    if (!match || family.empty() || !has_family(match.get(), family))
        return Error { "no installed font has the family \"" + family + "\" (fc-list lists them)" };
    FontFile file = file_of(match.get());
    if (file.path.empty())
        return Error { "the installed font \"" + pattern_text + "\" has no file" };
    return file;
}

std::vector<FontFile> fonts_drawing(char32_t c)
{
    std::vector<FontFile> found;
    const std::scoped_lock lock(lookup_mutex);
    FcConfig* fc = config();
    const PatternPtr pattern(FcPatternCreate());
    const CharSetPtr wanted(FcCharSetCreate());
    if (!fc || !pattern || !wanted || !FcCharSetAddChar(wanted.get(), c))
        return found;
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off; otherwise fonts adding no new characters to those before them
    // would be left out.
    const FontSetPtr sorted(FcFontSort(fc, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted)
        return found;
    // The limit counts accepted fonts, not those examined, so unsuitable ones at the front use up
    // no places.
    for (int i = 0; i < sorted->nfont && found.size() < kMaxCandidates; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcBool scalable = FcFalse;
        // The character set in the pattern only influences the ranking, so each font's own
        // coverage is tested. The set received here still belongs to the font and is not freed.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
            continue;
        // Bitmap-only faces (colour emoji among them) have no outline to draw.
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
            continue;
        FontFile file = file_of(font);
        if (!file.path.empty())
            found.push_back(std::move(file));
    }
    return found;
}

} // namespace quillora
