#include "metadata/recipe.h"

#include "metadata/exiv2_session.h"

#include <exception>

namespace quillora {

std::string read_recipe(const std::filesystem::path& path)
{
    const Exiv2Session session; // its warnings about a foreign file are of no interest here
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(path.string());
#pragma GCC diagnostic pop
        if (image.get() == nullptr)
            return {};
        image->readMetadata();
        const Exiv2::XmpData& xmp = image->xmpData();
        const auto found = xmp.findKey(Exiv2::XmpKey(std::string(kRecipeKey)));
        return found == xmp.end() ? std::string() : found->toString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace quillora
