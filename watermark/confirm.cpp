// The "Confirm Watermark" handlers: the steps both layouts share, around the core render.

#include "app/quillora.h"

#include "app/notify.h"
#include "base/settings.h"
#include "base/trace.h"
#include "picture/decode.h"
#include "picture/file_identity.h"
#include "watermark/estimate.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QWidget>

namespace quillora {

namespace {

    // Failures past the guard are shown, not swallowed, and also go to standard error.
    void report_failure(Quillora& app, const QString& title, const QString& message)
    {
        report_error(app.window.get(), title, message, message.toStdString());
    }

    // Decodes the source unless the kept copy is of the file as it is now (the identity is
    // taken before the read, so a change during the read shows at the next confirmation).
    bool refresh_source(Quillora& app, const QString& source_name)
    {
        const std::optional<FileIdentity> identity = file_identity(source_name);
        const auto& kept = app.decoded_source;
        if (identity && kept && kept->name == source_name && kept->identity == *identity)
            return true;
        app.decoded_source.reset();
        auto decoded = decode_picture(source_name);
        if (!decoded) {
            report_failure(app, QStringLiteral("Image Error"),
                QStringLiteral("\"%1\" could not be read as a picture: %2.")
                    .arg(source_name, QString::fromStdString(decoded.error())));
            return false;
        }
        app.decoded_source = DecodedSource { source_name, identity.value_or(FileIdentity {}), std::move(decoded->image),
            std::move(decoded->metadata) };
        return true;
    }

    void confirm(Quillora& app, Layout layout)
    {
        // Both layouts test for a working picture, so a chosen file that never decoded is "no picture" in either.
        if (!app.image || !app.path) {
            show_error_box(app.window.get(), QStringLiteral("Image Error"), kNoPictureMessage);
            return;
        }

        // A fresh copy of the source as it is on disk now, never the working picture.
        const QString source_name = app.path->name;
        if (!refresh_source(app, source_name))
            return;

        const QString text = app.w_m_var;
        trace(text.toStdString());
        if (text.isEmpty()) {
            show_error_box(
                app.window.get(), QStringLiteral("Watermark Error"), QStringLiteral("Please enter a valid watermark."));
            return;
        }
        trace("watermark: " + text.toStdString());

        trace(std::to_string(app.font_size));
        const QString file_name = font_file_name(app.selected_font);
        trace(file_name.toStdString());
        const QString font_file = app.assets_dir + QLatin1Char('/') + file_name;
        auto font = Font::load(font_file, app.font_size);
        if (!font) {
            // The engine's message already names the file and the reason.
            report_failure(app, QStringLiteral("Font Error"), QString::fromStdString(font.error()));
            return;
        }

        const WatermarkRequest request { text, app.font_size, app.rotation, app.transparency, layout };
        // A copy of the kept source: the stamp works on it in place.
        auto result = stamp_watermark(app.decoded_source->image, *font, request, app.check_length(),
            [](const std::string& line) { trace(line); });
        if (!result) {
            // Running out of memory for this picture is a fault of the picture's size, not of the text.
            QString reason = QString::fromStdString(result.error());
            if (!reason.endsWith(u'.'))
                reason += u'.';
            report_failure(app, QStringLiteral("Image Error"),
                QStringLiteral("\"%1\" could not be watermarked: %2").arg(source_name, reason));
            return;
        }

        app.image = std::move(*result);
        app.image_metadata = app.decoded_source->metadata;
        app.get_image();
    }

} // namespace

void Quillora::check_type()
{
    if (repeating)
        repeating_watermark();
    else
        single_watermark();
}

int Quillora::check_length() { return estimated_width(w_m_var); }

void Quillora::repeating_watermark() { confirm(*this, Layout::Tiled); }

void Quillora::single_watermark() { confirm(*this, Layout::Single); }

} // namespace quillora
