/*
 * Decides whether an SVG file may serve as a logo and counts the elements it draws. check_svg_logo
 * reads the XML token by token and stops at the first thing it refuses, such as text, filters,
 * entities, references to other files or too many elements. Along the way a Reading gathers the
 * element tree, the ids and the references between elements. Only when the whole document has been
 * read does DrawnCount walk that tree, since a reference may name an id that appears later. The
 * walk finds loops and adds up what <use> repeats.
 */
#include "watermark/svg_logo_check.h"

#include "base/escape.h"
#include "picture/decode_errors.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

namespace {

    constexpr int kMaxDepth = 64;
    // A total for all <style> elements of the document together, not for each one.
    constexpr qsizetype kMaxStyleBytes = 64 << 10;
    constexpr qsizetype kShownReference = 60;

    const char* const kDamaged = "it is no SVG drawing that can be drawn (damaged, or without a size)";

    // Children are held as indexes into Reading::elements, because that vector grows while reading
    // and pointers into it would not survive.
    struct Element {
        std::vector<int> children;
        QString uses; // the id a <use> repeats, empty otherwise
        std::vector<QString> refers; // every id it names, for loops
    };

    // A name without its prefix: the renderer reads "svg:text" as text too.
    QStringView local_name(QStringView name)
    {
        const qsizetype colon = name.lastIndexOf(':');
        return colon < 0 ? name : name.sliced(colon + 1);
    }

    // The text is cut before it is escaped, so the cut cannot fall in the middle of an escape
    // sequence.
    std::string shown(QStringView reference)
    {
        QString text = reference.toString();
        if (text.size() > kShownReference)
            text = text.left(kShownReference) + QStringLiteral("…");
        return "\"" + escape_for_terminal(text.toStdString()) + "\"";
    }

    Error other_file(QStringView reference)
    {
        return Error { "it refers to another file (" + shown(reference)
            + "), and a logo draws only what its own file holds" };
    }

    // The id a reference inside the document names ("#a" gives "a"); nothing for one outside.
    std::optional<QString> local_id(QStringView reference)
    {
        // Spaces are trimmed both outside and inside the quotes, so " '#a' " gives "a". The length
        // test keeps a lone quote character from producing a negative slice length.
        reference = reference.trimmed();
        if (reference.size() >= 2 && (reference.front() == '\'' || reference.front() == '"'))
            reference = reference.sliced(1, reference.size() - 2).trimmed();
        if (!reference.startsWith('#'))
            return std::nullopt;
        return reference.sliced(1).toString();
    }

    // Every url(...) in an attribute or a style must name something inside the document.
    Status check_urls(QStringView text, std::vector<QString>& refers)
    {
        for (qsizetype at = text.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
            // In "fill:url(#a)" the match is at 5 and the bracket at 11, so 11 - 5 - 4 = 2
            // characters are taken from index 9: "#a". Without a closing bracket, the rest of the
            // text counts as the reference.
            const qsizetype end = text.indexOf(')', at);
            const QStringView inside = text.sliced(at + 4, (end < 0 ? text.size() : end) - at - 4);
            const auto id = local_id(inside);
            if (!id)
                return other_file(inside);
            refers.push_back(*id);
        }
        return success();
    }

    // An <image> may hold its picture as data: (PNG, JPEG, WebP, GIF or BMP within the pixel
    // limit), never a file, nor another SVG with rules of its own.
    Status check_image_data(QStringView href)
    {
        if (!href.startsWith(u"data:", Qt::CaseInsensitive))
            return other_file(href);
        const qsizetype comma = href.indexOf(',');
        if (comma < 0)
            return Error { kDamaged };
        // The 5 is the length of "data:". For "data:image/png;base64,AAAA" the comma is at 21,
        // which leaves the 16 characters "image/png;base64". Only the ";base64" ending matters
        // here; the declared picture type is not consulted.
        const QStringView meta = href.sliced(5, comma - 5);
        const QByteArray payload = href.sliced(comma + 1).toLatin1();
        QByteArray bytes = meta.endsWith(u";base64", Qt::CaseInsensitive) ? QByteArray::fromBase64(payload)
                                                                          : QByteArray::fromPercentEncoding(payload);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // With no format given, the reader determines it from the bytes themselves. Nothing here
        // decodes the pixels: the format and the size are enough for the checks below.
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        static const QList<QByteArray> kPictures { "png", "jpeg", "jpg", "webp", "gif", "bmp" };
        if (!kPictures.contains(format))
            return Error { "it holds an <image> that is no PNG, JPEG, WebP, GIF or BMP picture" };
        if (!reader.size().isValid())
            return Error { "it holds an <image> whose size cannot be read" };
        if (over_limit(reader.size()))
            return Error { "it holds an <image> larger than the limit of " + std::to_string(kMaxPixels / 1'000'000)
                + " megapixels" };
        return success();
    }

    // Why an element cannot be in a logo, if it cannot.
    std::optional<std::string> refused_element(QStringView name)
    {
        // Names are compared with exact case and must already have lost their prefix, as
        // start_element sees to.
        static const QList<QString> kText { "text", "tspan", "textPath", "textArea", "tref", "flowRoot" };
        if (kText.contains(name.toString()))
            return "it holds text (a <" + name.toString().toStdString()
                + "> element), which a logo does not draw: turn the text into paths in the drawing program";
        if (name == u"filter")
            return std::string("it uses a filter (a <filter> element), which a logo does not draw");
        return std::nullopt;
    }

    // Elements drawn from `at`: itself, its children and what its <use> repeats; an error for
    // a reference that loops back on itself.
    class DrawnCount {
    public:
        DrawnCount(const std::vector<Element>& elements, const QHash<QString, int>& ids)
            : elements_(elements)
            , ids_(ids)
            , counted_(elements.size(), -1)
            , visiting_(elements.size(), false)
        {
        }

        // A depth-first walk that remembers each finished count, so an element used many times is
        // worked out once. For a root holding a group of three shapes and two <use> elements
        // repeating that group, the group counts 4, each <use> 1 + 4 = 5, and the root 1 + 4 + 5 +
        // 5 = 15.
        Result<std::int64_t> of(int at)
        {
            if (counted_[std::size_t(at)] >= 0)
                return counted_[std::size_t(at)];
            // Meeting an element whose count is still in progress means the path has returned to
            // it, as when a group with id "a" contains a <use> of "#a".
            if (visiting_[std::size_t(at)])
                return Error { "a reference in it leads back to itself" };
            visiting_[std::size_t(at)] = true;
            const Element& element = elements_[std::size_t(at)];
            std::int64_t total = 1;
            // Each reference is followed so that loops through gradients and the like are found
            // too, but only the target of a <use> is drawn again and added to the total. An id
            // that no element carries is passed over.
            for (const QString& id : element.refers) {
                const int target = ids_.value(id, -1);
                if (target < 0)
                    continue;
                auto drawn = of(target);
                if (!drawn)
                    return drawn;
                if (id == element.uses)
                    total += *drawn;
            }
            for (const int child : element.children) {
                auto drawn = of(child);
                if (!drawn)
                    return drawn;
                total += *drawn;
            }
            // Counts can double at each level when a <use> repeats a group that itself holds two
            // of them. Capping at one above the limit keeps the numbers small while still showing
            // check_svg_logo that the limit was passed.
            total = std::min(total, kMaxSvgElements + 1);
            visiting_[std::size_t(at)] = false;
            counted_[std::size_t(at)] = total;
            return total;
        }

    private:
        const std::vector<Element>& elements_;
        const QHash<QString, int>& ids_;
        // -1 marks an element not counted yet; a real count is at least 1.
        std::vector<std::int64_t> counted_;
        std::vector<bool> visiting_;
    };

    // What is carried from one XML token to the next. Elements are stored in document order, so
    // index 0 is the root.
    struct Reading {
        std::vector<Element> elements;
        QHash<QString, int> ids;
        // The path of elements not yet closed, from the root to the innermost, as indexes into
        // elements.
        std::vector<int> open;
        qsizetype style_bytes = 0;
        bool in_style = false;
    };

    Status start_element(QXmlStreamReader& reader, Reading& reading)
    {
        const QStringView name = local_name(reader.name());
        if (auto refused = refused_element(name))
            return Error { *refused };
        // Tested before the element is stored, so a huge file is refused without its whole tree
        // being built first.
        if (std::int64_t(reading.elements.size()) >= kMaxSvgElements)
            return Error { "it has more than " + std::to_string(kMaxSvgElements)
                + " elements, more than a logo needs" };
        // With 64 elements already open, the next one is refused; a depth of exactly 64 is still
        // accepted.
        if (reading.open.size() >= std::size_t(kMaxDepth))
            return Error { "its elements are nested more than " + std::to_string(kMaxDepth) + " deep" };
        const int at = int(reading.elements.size());
        reading.elements.emplace_back();
        if (!reading.open.empty())
            reading.elements[std::size_t(reading.open.back())].children.push_back(at);
        reading.open.push_back(at);
        reading.in_style = name == u"style";
        // Taken only after emplace_back, which may move the whole vector. Nothing may be added to
        // elements while this reference is in use.
        Element& element = reading.elements.back();
        // An id is recorded, an href must stay inside the document or hold picture data, and the
        // value of any other attribute is searched for url(...), which covers both fill="url(#g)"
        // and inline styles.
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            const QStringView value = attribute.value();
            const QStringView attribute_name = local_name(attribute.qualifiedName());
            if (attribute_name == u"id") {
                reading.ids.insert(value.toString(), at);
            } else if (attribute_name == u"href") {
                if (name == u"image") {
                    if (const Status data = check_image_data(value); !data)
                        return data;
                    continue;
                }
                // This applies to href on any element other than <image>, so even a plain link to
                // a web page causes a refusal.
                const auto id = local_id(value);
                if (!id)
                    return other_file(value);
                element.refers.push_back(*id);
                if (name == u"use")
                    element.uses = *id;
            } else if (const Status urls = check_urls(value, element.refers); !urls) {
                return urls;
            }
        }
        return success();
    }

    // Called only while a <style> element is the innermost open one, so open.back() exists and the
    // ids that the style sheet names are credited to that element.
    Status style_text(QStringView text, Reading& reading)
    {
        reading.style_bytes += text.size();
        if (reading.style_bytes > kMaxStyleBytes)
            return Error { "its styles are larger than " + std::to_string(kMaxStyleBytes >> 10) + " KiB" };
        if (text.contains(u"@import", Qt::CaseInsensitive))
            return Error { "its style imports another file (@import), and a logo draws only what its own file holds" };
        return check_urls(text, reading.elements[std::size_t(reading.open.back())].refers);
    }

} // namespace

Result<std::int64_t> check_svg_logo(const QByteArray& bytes)
{
    // Read as the renderer reads it: prefixes as they are, declared or not.
    QXmlStreamReader reader(bytes);
    // With processing off, name() returns the prefix as well, which is why start_element passes
    // each name through local_name.
    reader.setNamespaceProcessing(false);
    Reading reading;
    // atEnd also becomes true after a parse error, so malformed XML ends the loop and is caught by
    // the hasError test below.
    while (!reader.atEnd()) {
        Status step = success();
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(u"<!ENTITY"))
                step = Error { "it declares XML entities, which a logo may not" };
            break;
        case QXmlStreamReader::EntityReference:
            // The predefined entities, such as &amp;, arrive as ordinary characters and do not
            // come through here.
            step = Error { "it uses XML entities, which a logo may not" };
            break;
        case QXmlStreamReader::StartElement:
            step = start_element(reader, reading);
            break;
        case QXmlStreamReader::EndElement:
            // The reader reports a mismatched end tag as an error instead of this token, so there
            // is always an open element to remove.
            reading.open.pop_back();
            reading.in_style = false;
            break;
        case QXmlStreamReader::Characters:
            if (reading.in_style)
                step = style_text(reader.text(), reading);
            break;
        default:
            break;
        }
        if (!step)
            return Error { step.error() };
    }
    // The emptiness test also guards the walk below, which starts at element 0.
    if (reader.hasError() || reading.elements.empty())
        return Error { kDamaged };
    auto drawn = DrawnCount(reading.elements, reading.ids).of(0);
    // start_element limits the elements written in the file; this limits the elements drawn, which
    // repeated <use> can make far more numerous. An error from the walk skips this test and is
    // returned below.
    if (drawn && *drawn > kMaxSvgElements)
        return Error { "it draws more than " + std::to_string(kMaxSvgElements)
            + " elements (counting what <use> repeats), more than a logo needs" };
    return drawn;
}

} // namespace quillora
