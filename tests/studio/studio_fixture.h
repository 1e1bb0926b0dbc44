#pragma once

// Pictures for the studio's tests, made in code, and a shown studio window.

#include "export/encode.h"
#include "studio/studio_window.h"
#include "support/file_bytes.h"

#include <QImage>
#include <QSettings>
#include <QTest>

#include <memory>

namespace quillora::testing {

// A picture with detail everywhere, so that a mark that moves by a pixel shows.
inline QImage landscape(QSize size, int seed = 0)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 255) / size.width(), (y * 255) / size.height(), (((x + seed) ^ y) & 63) * 3));
    return image;
}

// Writes a picture in a format through the engine's encoder.
inline void write_picture(const QString& path, QSize size, ImageFormat format, int seed = 0)
{
    auto bytes = encode_picture(landscape(size, seed), {}, { .format = format, .quality = 90 });
    if (!bytes)
        qFatal("cannot encode a fixture: %s", bytes.error().c_str());
    write_bytes(path, bytes->bytes);
}

// The studio as a user starts it, its state kept in an INI file of the test's own.
inline std::unique_ptr<StudioWindow> shown_studio(const QString& settings_file)
{
    auto window = std::make_unique<StudioWindow>(
        std::make_unique<QSettings>(settings_file, QSettings::IniFormat), QUILLORA_ASSETS);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window;
}

} // namespace quillora::testing
