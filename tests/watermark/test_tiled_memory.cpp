#include "watermark/stamp.h"
#include "watermark/text_engine.h"
#include "support/process_memory.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <string>

using namespace quillora;
using quillora::testing::peak_resident_bytes;
using quillora::testing::reset_peak_resident;
using quillora::testing::resident_bytes;

namespace {

} // namespace

// Run in a process of its own, so no earlier test's peak hides in the figures.
class TiledMemoryTest : public QObject {
    Q_OBJECT

private slots:
    // An 8000 × 6000 picture: the tiled confirmation may hold the source, the result and less
    // than 2 bytes per pixel besides. Drawing the 2W × 2H layer and its turned copy would add 32.
    void tiled_confirmation_stays_lean()
    {
        if (peak_resident_bytes() < 0)
            QSKIP("no /proc/self/status on this system");
        constexpr long long kPixels = 8000LL * 6000;
        auto font = Font::load(QUILLORA_ASSETS "/arial.ttf", 40);
        QVERIFY2(font.ok(), font.ok() ? "" : font.error().c_str());

        const bool resettable = reset_peak_resident();
        const long long start = resettable ? resident_bytes() : peak_resident_bytes();
        QImage source(8000, 6000, QImage::Format_RGB32); // as a JPEG decodes
        for (int y = 0; y < source.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(source.scanLine(y)), source.width(), qRgb(y % 256, 90, 200));

        reset_peak_resident();
        const long long with_source = resettable ? resident_bytes() : peak_resident_bytes();

        WatermarkRequest request;
        request.text = "SAMPLE";
        request.font_size = 40;
        request.rotation = 45;
        request.transparency = 128;
        request.layout = Layout::Tiled;
        auto result = stamp_watermark(std::move(source), *font, request, {});
        QVERIFY(result.ok());
        const long long peak = peak_resident_bytes() - start;
        const long long stamping = peak_resident_bytes() - with_source;

        const long long budget = kPixels * 4 /* source */ + kPixels * 4 /* result */ + kPixels * 2;
        qInfo("peak %.1f MiB over the start (budget %.0f MiB); the stamp itself %.1f MiB, %.3f bytes per pixel",
            peak / 1048576.0, budget / 1048576.0, stamping / 1048576.0, double(stamping) / double(kPixels));
        QVERIFY2(peak < budget, qPrintable(QString("peak %1 bytes").arg(peak)));
        // The result takes over the source's pixels, so all the stamp adds is its own work.
        if (resettable)
            QVERIFY2(stamping < kPixels * 2, qPrintable(QString("stamp peak %1 bytes").arg(stamping)));
        QCOMPARE(result->size(), QSize(8000, 6000));
        int stamped = 0; // the pattern was drawn, not skipped
        for (int y = 3000; y < 3300; ++y)
            for (int x = 4000; x < 4300; ++x)
                stamped += result->pixel(x, y) != qRgb(y % 256, 90, 200);
        QVERIFY(stamped > 1000);
    }
};

QTEST_GUILESS_MAIN(TiledMemoryTest)
#include "test_tiled_memory.moc"
