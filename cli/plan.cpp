/*
 * Decides where each input picture will be written and reports every clash before anything is
 * written. A name template is expanded per picture, the resulting path is compared in normalised
 * form with the outputs already claimed, and an output that exists is compared by device and inode
 * with the inputs. Pictures that pass become planned entries, and the others leave a conflict
 * message or, when the same file was given twice, are dropped. The search for a template without
 * collisions simply runs the planner again with several candidates, which is harmless because
 * planning only looks at files.
 */
#include "cli/plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    using FileId = std::pair<dev_t, ino_t>;

    // stat follows links, so a link and its target share an id, as do hard links. A path that
    // cannot be examined, such as an output not made yet, has none.
    std::optional<FileId> file_id(const fs::path& path)
    {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return FileId { info.st_dev, info.st_ino };
    }

    // One spelling per location, so "out/./a.jpg" and "out/a.jpg" meet.
    fs::path normal(const fs::path& path)
    {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        // Purely lexical: the output need not exist, and links are not resolved. If the absolute
        // path cannot be formed, the path as given is used.
        return (error ? path : absolute).lexically_normal();
    }

    // These must match the names in expand's table: name_template_problem accepts what is listed
    // here, and expand would copy any other field literally.
    constexpr std::string_view kFields[] = { "{stem}", "{ext}", "{parent}", "{n}" };

    std::string stem_of(const fs::path& relative)
    {
        // A file called "..jpg" has the stem ".", which is no usable name, so its whole file name
        // is taken instead.
        fs::path name = relative.stem();
        if (name.empty() || name == "." || name == "..")
            name = relative.filename();
        return name.string();
    }

    std::string ending(ImageFormat format) { return std::string(".") + format_ending(format); }

    // The name a template gives one picture, without the format's ending.
    std::string expand(
        std::string_view name_template, const InputPicture& picture, std::size_t number, std::size_t count)
    {
        std::string ext = picture.relative.extension().string();
        if (!ext.empty())
            ext.erase(0, 1);
        // tolower is undefined for negative values, hence the unsigned char for bytes beyond
        // ASCII.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::error_code error;
        // Made absolute so that {parent} has a value even for an input given as a bare "a.jpg".
        const fs::path absolute = fs::absolute(picture.path, error).lexically_normal();
        // Numbers are padded to the width of the count, so names sort in input order: the 7th of
        // 120 pictures gets "007".
        const std::size_t width = std::to_string(count).size();
        std::string numbered = std::to_string(number);
        if (numbered.size() < width)
            numbered.insert(0, width - numbered.size(), '0');
        const std::pair<std::string_view, std::string> values[] = { { "{stem}", stem_of(picture.relative) },
            { "{ext}", ext }, { "{parent}", absolute.parent_path().filename().string() }, { "{n}", numbered } };

        std::string name;
        // A single pass over the template: inserted values are not scanned again, so a stem that
        // itself contains "{n}" stays as it is.
        for (std::size_t at = 0; at < name_template.size();) {
            const auto field = std::find_if(std::begin(values), std::end(values),
                [&](const auto& value) { return name_template.substr(at).starts_with(value.first); });
            if (field == std::end(values)) {
                name.push_back(name_template[at++]);
                continue;
            }
            name += field->second;
            at += field->first.size();
        }
        return name;
    }

} // namespace

std::optional<std::string> name_template_problem(std::string_view name_template)
{
    if (name_template.empty())
        return "--name must not be empty";
    if (name_template.find('/') != std::string_view::npos || name_template.find('\0') != std::string_view::npos)
        return "--name makes a file name, not a path: no / in it";
    // Every opening brace must start a known field, while a lone closing brace passes.
    // "{date}-{n}" is reported as "{date}"; an unclosed "{date" is reported as just "{".
    for (std::size_t at = name_template.find('{'); at != std::string_view::npos; at = name_template.find('{', at + 1)) {
        const auto known = std::find_if(std::begin(kFields), std::end(kFields),
            [&](std::string_view field) { return name_template.substr(at).starts_with(field); });
        if (known == std::end(kFields)) {
            const std::size_t close = name_template.find('}', at);
            return "--name knows the fields {stem}, {ext}, {parent} and {n}, not "
                + std::string(name_template.substr(at, close == std::string_view::npos ? 1 : close - at + 1));
        }
    }
    return std::nullopt;
}

fs::path output_below(const fs::path& relative, ImageFormat format)
{
    // The input's own ending is dropped, so "trip/a.png" and "trip/a.tif" get the same output when
    // their formats agree; plan_outputs reports that.
    return relative.parent_path() / (stem_of(relative) + ending(format));
}

fs::path output_path(const fs::path& output_dir, const fs::path& relative, ImageFormat format)
{
    return output_dir / output_below(relative, format);
}

Plan plan_outputs(std::span<const InputPicture> pictures, const fs::path& output_dir, ImageFormat format,
    bool overwrite, std::string_view name_template)
{
    const std::vector<ImageFormat> formats(pictures.size(), format);
    return plan_outputs(pictures, output_dir, formats, overwrite, name_template);
}

// `formats` runs parallel to `pictures` and must have at least as many entries, since it is
// indexed without a check.
Plan plan_outputs(std::span<const InputPicture> pictures, const fs::path& output_dir,
    std::span<const ImageFormat> formats, bool overwrite, std::string_view name_template)
{
    Plan plan;
    // All ids are gathered before the main loop so that an output landing on a later input is
    // noticed too.
    std::set<FileId> input_ids;
    for (const auto& picture : pictures)
        if (const auto id = file_id(picture.path))
            input_ids.insert(*id);

    struct Claim {
        fs::path input;
        std::optional<FileId> id;
    };
    std::map<fs::path, Claim> claims; // normalised output → first input writing it

    const bool plain = name_template == kDefaultNameTemplate;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const InputPicture& picture = pictures[i];
        const ImageFormat format = formats[i];
        const std::string name = plain ? std::string() : expand(name_template, picture, i + 1, pictures.size());
        // A template of "{ext}" alone gives an empty name for a file without an extension.
        if (!plain && (name.empty() || name == "." || name == "..")) {
            plan.conflicts.push_back("--name gives " + picture.path.string() + " no name");
            continue;
        }
        const fs::path below
            = plain ? output_below(picture.relative, format) : picture.relative.parent_path() / (name + ending(format));
        const fs::path output = output_dir / below;
        const fs::path key = normal(output);
        const auto id = file_id(picture.path);

        if (const auto it = claims.find(key); it != claims.end()) {
            // The same file listed twice, even through a link, is planned once without complaint.
            // If either id is unknown, the two count as different files.
            const bool same_file = id && it->second.id && *id == *it->second.id;
            if (!same_file) {
                plan.conflicts.push_back(it->second.input.string() + " and " + picture.path.string()
                    + " would both be written to " + output.string());
                ++plan.collisions;
            }
            continue;
        }
        // The claim is made before the check below, so it holds even if this picture is then
        // refused, and a later one aiming at the same place still counts as a collision.
        claims.emplace(key, Claim { picture.path, id });

        // Only an output that is also an input is refused here; any other existing file stays in
        // the plan. Overwriting permits a picture to replace itself, never another input.
        if (const auto existing = file_id(output); existing && input_ids.contains(*existing)) {
            const bool itself = id && *existing == *id;
            if (!(itself && overwrite)) {
                plan.conflicts.push_back(output.string() + " is an input; writing " + picture.path.string()
                    + " there would replace it (choose another --output folder"
                    + (itself ? ", or give --overwrite to replace each picture by its watermarked copy)" : ")"));
                continue;
            }
            // The picture replaces itself: its own file is written, where it was found, whatever
            // way the output reached it.
            const fs::path parent = picture.path.parent_path();
            // A bare "a.jpg" has an empty parent, which cannot be opened as a folder, so "."
            // stands for it.
            plan.pictures.push_back({ picture.path, output, parent.empty() ? fs::path(".") : parent,
                picture.path.filename(), picture.relative, format });
            continue;
        }
        plan.pictures.push_back({ picture.path, output, output_dir, below, picture.relative, format });
    }
    return plan;
}

std::string name_template_resolving(
    std::span<const InputPicture> pictures, const fs::path& output_dir, ImageFormat format)
{
    const std::vector<ImageFormat> formats(pictures.size(), format);
    return name_template_resolving(pictures, output_dir, formats);
}

std::string name_template_resolving(
    std::span<const InputPicture> pictures, const fs::path& output_dir, std::span<const ImageFormat> formats)
{
    // Tried in this order, and the first without collisions wins. With a.png and a.tif in one
    // folder, "{stem}-{ext}" already separates them as a-png and a-tif. Other conflicts do not
    // rule a candidate out, and an empty result means that none worked.
    for (const char* candidate : { "{stem}-{ext}", "{parent}-{stem}", "{parent}-{stem}-{ext}", "{stem}-{n}" })
        if (plan_outputs(pictures, output_dir, formats, true, candidate).collisions == 0)
            return candidate;
    return {};
}

} // namespace quillora
