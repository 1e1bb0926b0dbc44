/*
 * Prints a table for a person to read and asserts nothing: how strong the invisible mark is and
 * which common edits its payload survives. For a photo and a smooth picture it marks the source,
 * prints the largest red difference and the PSNR, then runs the detector over edited copies. The
 * plain and unmarked rows are the two references for the rest.
 */
#include "invisible/detect.h"
#include "invisible/embed.h"
#include "mark_pictures.h"
#include <QBuffer>
#include <QElapsedTimer>
#include <cstdio>
using namespace quillora;
using namespace quillora::testing;
// Reads both pictures as rows of 32-bit pixels, with b at least as large as a. The error is
// averaged over three samples a pixel; a mean square error of 1 gives about 48.13 dB.
static double psnr(const QImage& a, const QImage& b) {
    double se = 0; long n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int s : {16, 8, 0}) { int d = int((p[x] >> s) & 255) - int((q[x] >> s) & 255); se += d * d; ++n; }
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (se / n));
}
// Encodes to memory and decodes again, so the losses are those of a real file at quality q.
static QImage jpeg(const QImage& i, int q) { QByteArray b; QBuffer buf(&b); buf.open(QIODevice::WriteOnly); i.save(&buf, "JPEG", q); return QImage::fromData(b).convertToFormat(QImage::Format_RGB32); }
int main() {
    for (auto kind : {PictureKind::Photo, PictureKind::Smooth}) {
        QElapsedTimer t; t.start();
        QImage src = mark_picture(kind, 1600, 1200);
        std::printf("make %lld ms\n", t.restart());
        auto marked = mark_invisible(src, "Ab3-_.x9", public_mark_key());
        int mx=0; for(int y=0;y<src.height();++y)for(int x=0;x<src.width();++x){int d=qRed(src.pixel(x,y))-qRed(marked->pixel(x,y)); mx=std::max(mx,std::abs(d));} std::printf("maxdiff %d\n",mx);
        std::printf("mark %lld ms psnr %.2f threshold %.2f\n", t.restart(), psnr(src, *marked), detection_threshold());
        struct A { const char* name; QImage img; };
        // The web row chains three edits: 1600 to 1280 wide, 5 % cut from each side (1280 - 2 * 64
        // = 1152), then JPEG 70.
        std::vector<A> as = {
            {"plain", *marked}, {"unmarked", src},
            {"jpeg35", jpeg(*marked, 35)}, {"jpeg70", jpeg(*marked, 70)},
            {"half", marked->scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
            {"double", marked->scaled(3200, 2400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
            {"0.75", marked->scaled(1200, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
            {"crop", marked->copy(173, 251, 1200, 900)},
            {"grey", marked->convertToFormat(QImage::Format_Grayscale8)},
            {"web", jpeg(marked->scaled(1280, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(64, 48, 1152, 864), 70)},
            {"half-jpeg50", jpeg(marked->scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 50)},
        };
        for (auto& a : as) {
            t.restart();
            auto d = detect_invisible(a.img, public_mark_key());
            std::printf("%-12s %-10s z=%6.2f p=%.3g period=%.2f  %lld ms\n", a.name, d->payload ? d->payload->c_str() : "-", d->score, d->confidence, d->period, t.elapsed());
        }
    }
}
