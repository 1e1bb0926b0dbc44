// A tiled confirmation of a 20 MP picture (decode, font, stamp) with a mixed-script text that
// needs the installed fallback fonts, next to the same with plain Latin text (the floor).

#include "bench_confirm.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// 5472 × 3648: a 20 MP camera's frame.
const QByteArray& jpeg()
{
    static const QByteArray bytes = [] {
        QImage picture(5472, 3648, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb(x * 255 / picture.width(), y * 255 / picture.height(), (x ^ y) & 0xff);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpg").write(picture);
        return out;
    }();
    return bytes;
}

void confirm(benchmark::State& state, const QString& text)
{
    quillora::WatermarkRequest request;
    request.text = text;
    time_confirmation(state, jpeg(), request, { .index = 0, .fallback = quillora::Fallback::Installed });
}

void confirm_latin(benchmark::State& state) { confirm(state, QStringLiteral("© Ana Lima 2024")); }
void confirm_mixed_scripts(benchmark::State& state) { confirm(state, QStringLiteral("© 山田太郎 مرحبا 😀")); }

} // namespace

BENCHMARK(confirm_latin)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(confirm_mixed_scripts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    return run_benchmarks_with_qt(argc, argv, [] { jpeg(); });
}
