// Bytes → an SVG logo: the check of what a drawing may hold, then the renderer at a size of
// the input's choosing. Input: one byte for the height, then the drawing (an "<svg" head is put
// in front when the bytes lack one, so the fuzzer stays on the drawing's road).
//
// Oracles: a refusal says why; a drawing that is taken renders at the size asked or refuses
// in words, and never draws text, another file or an expanded entity (the process has no
// QGuiApplication: text would abort it, as it did the batch tool).

#include "base/parallel.h"
#include "fuzz/oracle.h"
#include "picture/sniff.h"
#include "fuzz/quiet_messages.h"
#include "watermark/logo.h"
#include "watermark/svg_logo_check.h"

#include <QBuffer>
#include <QImageReader>
#include <QtGlobal>

#include <FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

using quillora::fuzzing::fail;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quillora::fuzzing::quiet_messages);
    // Under the sanitizers, workers on every core for a logo's few rows cost seconds of
    // contention where one thread takes a tenth of that; the rows' results are the same.
    quillora::set_worker_count(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int height = 1 + input.ConsumeIntegral<std::uint8_t>();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    QByteArray bytes(rest.data(), qsizetype(rest.size()));
    if (!bytes.contains("<svg"))
        bytes.prepend("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>");

    // As the picture target does: a raster logo past a side of 1024 only costs time and memory.
    if (quillora::sniff_format(bytes) != quillora::PictureFormat::Unknown) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        if (size.isValid() && (size.width() > 1024 || size.height() > 1024))
            return 0;
    }

    const auto checked = quillora::check_svg_logo(bytes);
    if (!checked && checked.error().empty())
        fail("svg check refused without a reason");
    auto logo = quillora::Logo::from_bytes(bytes);
    if (!logo) {
        if (logo.error().empty())
            fail("logo refused without a reason");
        return 0;
    }
    if ((*logo)->is_vector() && !checked)
        fail("a drawing the check refuses was taken", checked.error());
    const auto drawn = (*logo)->render(height);
    if (!drawn) {
        if (drawn.error().empty())
            fail("render refused without a reason");
        return 0;
    }
    if (drawn->height() != height || drawn->width() != (*logo)->width_at(height))
        fail("render size", std::to_string(drawn->width()) + "x" + std::to_string(drawn->height()));
    return 0;
}
