/*
 * Finds font files through fontconfig, by name or by a character they must draw. A name is split
 * into family and style; the family's installed styles are listed first, and that list decides
 * both whether the family exists and how the style is read. A lookup by character walks
 * fontconfig's sorted fonts and keeps those that hold the character as an outline. Each public
 * function takes lookup_mutex before it touches the shared configuration, and the helpers rely on
 * that without locking. Results are copied into strings, so nothing returned points into a
 * fontconfig object.
 */
#include "watermark/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quillora {

namespace {

    // unique_ptr skips its deleter for null, so a failed fontconfig call can be wrapped first and
    // tested afterwards.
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

    // Caps the files returned, not the fonts looked at: faces that are passed over do not count.
    constexpr std::size_t kMaxCandidates = 4;

    // One configuration for the process, read on first use; lookups take turns.
    std::mutex lookup_mutex;
    FcConfig* config()
    {
        // Initialised once, so a failed load stays null for the rest of the process; callers test
        // for it.
        static FcConfig* const loaded = FcInitLoadConfigAndFonts();
        return loaded;
    }

    // The first value of a string property, copied because fontconfig's pointer lives only as long
    // as the pattern. A property that is absent gives an empty string.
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
        // A pattern without an index means the first face. For one with an instance, 0x20001 &
        // 0xffff leaves face 1.
        if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        // The high bits of a variable font's index name an instance; the face is the low part.
        return FontFile { string_of(pattern, FC_FILE), index & 0xffff };
    }

    // A face can carry several family names, for instance one per language, so all values are
    // tried until fontconfig has none at index i.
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

    struct ObjectSetFree {
        void operator()(FcObjectSet* p) const { FcObjectSetDestroy(p); }
    };
    using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetFree>;

    bool same_words(const std::string& a, const std::string& b)
    {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
    }

    // The style names of the installed faces of a family, sorted, each once; none when no
    // installed face has that family.
    std::vector<std::string> styles_of(FcConfig* fc, const std::string& family)
    {
        std::vector<std::string> styles;
        const PatternPtr pattern(FcPatternCreate());
        const ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr));
        // Stops here without a configuration, since FcFontList takes null to mean the current one,
        // and for an empty family.
        if (!fc || !pattern || !objects || family.empty())
            return styles;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        const FontSetPtr faces(FcFontList(fc, pattern.get(), objects.get()));
        for (int i = 0; faces && i < faces->nfont; ++i) {
            FcChar8* value = nullptr;
            for (int n = 0; FcPatternGetString(faces->fonts[i], FC_STYLE, n, &value) == FcResultMatch; ++n) {
                const std::string name = reinterpret_cast<const char*>(value);
                // Compared without case, so "Bold" and "bold" count as one and the spelling met
                // first stays.
                if (std::none_of(styles.begin(), styles.end(), [&](const auto& s) { return same_words(s, name); }))
                    styles.push_back(name);
            }
        }
        std::sort(styles.begin(), styles.end());
        return styles;
    }

    // What to ask fontconfig for: the family alone (its regular face), one of its style names,
    // a fontconfig word such as "bold" or a full "name=value" pattern; null for a style that is
    // none of these, so a misspelling is not answered with the regular face.
    PatternPtr pattern_for(const std::string& family, const std::string& style, const std::vector<std::string>& styles)
    {
        const auto* family_text = reinterpret_cast<const FcChar8*>(family.c_str());
        // The family's own style names come before fontconfig's words: "bold" matches an installed
        // "Bold" here and is asked for as a style, not parsed as a weight.
        if (style.empty()
            || std::any_of(styles.begin(), styles.end(), [&](const auto& s) { return same_words(s, style); })) {
            PatternPtr pattern(FcPatternCreate());
            if (pattern)
                FcPatternAddString(pattern.get(), FC_FAMILY, family_text);
            if (pattern && !style.empty())
                FcPatternAddString(pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
            return pattern;
        }
        // Each part between colons must pass: "bold:slant=100" gives "bold", a constant, and
        // "slant=100", let through for its equals sign. An empty part, as after a trailing colon,
        // is no constant and gives null.
        for (const QString& word : QString::fromStdString(style).split(':')) {
            int constant = 0;
            if (!word.contains('=')
                && !FcNameConstant(reinterpret_cast<const FcChar8*>(word.toUtf8().constData()), &constant))
                return nullptr;
        }
        const std::string whole = family + ":" + style;
        return PatternPtr(FcNameParse(reinterpret_cast<const FcChar8*>(whole.c_str())));
    }

} // namespace

Result<FontFile> find_installed_font(const std::string& pattern_text)
{
    const std::scoped_lock lock(lookup_mutex);
    FcConfig* fc = config();
    // Only the first colon splits: "DejaVu Serif:bold:slant=100" has the style "bold:slant=100".
    // Without a colon, substr up to npos takes the whole text as family.
    const std::size_t colon = pattern_text.find(':');
    const std::string family = pattern_text.substr(0, colon);
    const std::string style = colon == std::string::npos ? std::string() : pattern_text.substr(colon + 1);
    const std::vector<std::string> styles = styles_of(fc, family);
    // Also the way out when the configuration did not load, as styles_of then returns none.
    if (family.empty() || styles.empty())
        return Error { "no installed font has the family \"" + family + "\" (fc-list lists them)" };
    PatternPtr pattern = pattern_for(family, style, styles);
    if (!pattern) {
        std::string listed;
        for (const std::string& name : styles)
            listed += (listed.empty() ? "" : ", ") + name;
        return Error { "the family \"" + family + "\" has no style \"" + style + "\"; its styles are " + listed };
    }
    // FcFontMatch expects both substitutions first, the configuration's rules and then the
    // defaults for what is still unset.
    FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const PatternPtr match(FcFontMatch(fc, pattern.get(), &result));
    // The matcher returns the nearest font, whatever its family, so the answer is checked against
    // the name asked for.
    if (!match || !has_family(match.get(), family))
        return Error { "no installed font has the family \"" + family + "\" (fc-list lists them)" };
    FontFile file = file_of(match.get());
    if (file.path.empty())
        return Error { "the installed font \"" + pattern_text + "\" has no file" };
    return file;
}

bool is_installed_family(const std::string& family)
{
    const std::scoped_lock lock(lookup_mutex);
    return !styles_of(config(), family).empty();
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
    // FcFalse turns trimming off, so fonts that add no new characters to those before them stay in
    // the list.
    const FontSetPtr sorted(FcFontSort(fc, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted)
        return found;
    for (int i = 0; i < sorted->nfont && found.size() < kMaxCandidates; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcBool scalable = FcFalse;
        // Sorting ranks by closeness and does not filter, so a font in the list may still lack c.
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
