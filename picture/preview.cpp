// The preview handlers: fitting the working picture to the canvas and redrawing it when the canvas resizes.

#include "app/quillora.h"

#include "base/format.h"
#include "base/trace.h"
#include "picture/fit.h"
#include "picture/preview_canvas.h"
#include "picture/resample.h"

#include <QGridLayout>

#include <string>

namespace quillora {

void Quillora::get_image()
{
    if (!image)
        return;
    if (event_width != 0) {
        const FitSize fitted = fit_size(event_width, event_height, image->width(), image->height());
        image_width = fitted.width;
        image_height = fitted.height;
        QImage shown = resample_for_display(*image, image_width, image_height);
        if (shown.isNull())
            return; // a fitted side of 0: the preview keeps its drawing
        canvas->show_centred(std::move(shown), event_width / 2.0, event_height / 2.0);
    } else {
        QImage shown = display_form(*image);
        if (shown.isNull())
            return;
        canvas->show_at_origin(std::move(shown));
    }

    // The first redraw puts the canvas in the placeholder's cell; later ones find it there.
    // The handler is attached first so that it hears the size the canvas gets when shown.
    canvas->set_geometry_handler([this](int width, int height) { resize_image(width, height); });
    auto* grid = static_cast<QGridLayout*>(window->layout());
    if (grid->indexOf(canvas) < 0) {
        grid->addWidget(canvas, 0, 1, 1, 3);
        canvas->show();
    }
}

void Quillora::resize_image(int width, int height)
{
    if (!image || height == 0)
        return; // no ratio for a canvas of no height: nothing recorded
    const double ratio = picture_ratio(image->width(), image->height());
    event_width = width;
    event_height = height;
    trace("event_size:  " + std::to_string(width) + " " + std::to_string(height));
    trace("image_size:  " + std::to_string(image->width()) + " " + std::to_string(image->height()));
    trace("image_ratio: " + format_real(ratio));

    const FitSize fitted = fit_size(width, height, image->width(), image->height());
    image_width = fitted.width;
    image_height = fitted.height;
    trace("New_size: " + format_pair(static_cast<long long>(image_height), static_cast<long long>(image_width)));

    QImage shown = resample_for_display(*image, image_width, image_height);
    if (shown.isNull())
        return; // a fitted side of 0: the preview keeps its drawing
    canvas->show_centred(std::move(shown), width / 2, height / 2);
}

} // namespace quillora
