#pragma once

// A font from the project's assets, for tests that draw text: without it no case can run, so a
// missing or refused file ends the test program with its reason.

#include "watermark/text_engine.h"

#include <QString>
#include <QtGlobal>

#include <utility>

namespace quillora::testing {

inline Font asset_font(const char* file, int size)
{
    auto font = Font::load(QStringLiteral(QUILLORA_ASSETS "/") + QString::fromLatin1(file), size);
    if (!font)
        qFatal("cannot load %s: %s", file, font.error().c_str());
    return std::move(*font);
}

} // namespace quillora::testing
