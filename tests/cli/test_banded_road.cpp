// The batch tool's banded road against its whole-picture road: the same file, byte for byte.

#include "support/jpeg_fixture.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "road/banded_jpeg.h"
#include "road/picture_road.h"
#include "export/encode.h"
#include "picture/decode.h"
#include "watermark/logo.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QTest>

#include <string>

using namespace quillora;
using quillora::testing::JpegFixture;
using quillora::testing::JpegKind;
using quillora::testing::make_jpeg;

namespace {

// Watermarks JPEGs made in memory by two routes, whole and in bands, and requires the same bytes,
// or the same error text for damaged input. whole_road builds the reference from decode, stamp and
// encode; the invisible-mark test uses watermark_whole for it. The result of watermark_jpeg_banded
// has two layers: empty when it declines a picture, otherwise holding either the written file or
// an error. The tests check the outer layer before the inner one. Those that try several worker
// counts set the count back to 0 afterwards.
struct Written {
    QByteArray file;
    std::string error;
    std::string warning;
};

// The whole-picture road as watermark_file takes it.
Written whole_road(const QByteArray& bytes, Font& font, const WatermarkRequest& request, const EncodeOptions& encode)
{
    auto decoded = decode_picture_bytes(bytes);
    if (!decoded)
        return { {}, decoded.error(), {} };
    // Only the image is moved out of decoded; its metadata and warnings are still needed further
    // down.
    auto stamped = stamp_watermark(std::move(decoded->image), font, request, {});
    if (!stamped)
        return { {}, stamped.error(), {} };
    auto file = encode_picture(*stamped, decoded->metadata, encode);
    if (!file)
        return { {}, file.error(), {} };
    // Warnings from decoding and encoding are merged and flattened into one string, so the banded
    // result can be compared with a single check.
    Warnings warnings = decoded->warnings;
    warnings.merge(file->warnings);
    return { file->bytes, {}, one_line(warnings) };
}

// A missing font ends the whole program through qFatal. QVERIFY returns without a value, so it
// can't be used in a function that has to return a Font.
Font load_font(int size)
{
    auto font = Font::load(font_path(QStringLiteral(QUILLORA_ASSETS), "times"), size);
    if (!font)
        qFatal("font: %s", font.error().c_str());
    return std::move(*font);
}

} // namespace

class BandedRoadTest : public QObject {
    Q_OBJECT

private slots:
    // Every form of JPEG the road takes, both layouts, bands that cut through glyphs (1 and 7
    // rows), the default band and one band for the whole picture, on one worker, three and eight.
    void writes_the_whole_roads_bytes_data()
    {
        // The enums travel through the table as ints, which need no meta-type declaration, and are
        // cast back in the test.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("logo");
        // The accents reach above the capitals and g and j hang below the baseline, so two lines
        // of this text give a band edge plenty to cut through.
        const QString tall = QString::fromUtf8("Ég\nÅj");
        const auto row = [](const char* name, int w, int h, JpegKind kind, bool progressive, Layout layout,
                             const QString& text, int rotation, bool logo = false) {
            QTest::newRow(name) << w << h << int(kind) << progressive << int(layout) << text << rotation << logo;
        };
        // The sizes are mostly not multiples of the JPEG block size, so the right and bottom edges
        // end in partial blocks. With 4:2:0 a block group is 16 x 16: 301 is 18 x 16 + 13 and 203
        // is 12 x 16 + 11.
        row("baseline 4:2:0, tiled", 301, 203, JpegKind::Ycc420, false, Layout::Tiled, "SAMPLE", 45);
        row("progressive 4:2:0, tiled", 301, 203, JpegKind::Ycc420, true, Layout::Tiled, "SAMPLE", 30);
        row("baseline 4:4:4, tiled", 257, 190, JpegKind::Ycc444, false, Layout::Tiled, "SAMPLE", 0);
        row("progressive 4:2:2, single", 333, 217, JpegKind::Ycc422, true, Layout::Single, "SAMPLE jg", 0);
        row("grey, tiled", 240, 181, JpegKind::Grey, false, Layout::Tiled, "SAMPLE", 90);
        row("grey progressive, single", 240, 181, JpegKind::Grey, true, Layout::Single, "Sample", 0);
        row("CMYK, tiled", 211, 150, JpegKind::Cmyk, false, Layout::Tiled, "SAMPLE", 45);
        row("YCCK progressive, single", 211, 150, JpegKind::Ycck, true, Layout::Single, "SAMPLE", 0);
        row("odd size 1 x 1, tiled", 1, 1, JpegKind::Ycc420, false, Layout::Tiled, "SAMPLE", 45);
        // Only 3 rows high, so a band of 7 rows is taller than the picture.
        row("odd size 97 x 3, single", 97, 3, JpegKind::Ycc420, true, Layout::Single, "S", 0);
        row("single, multi-line tall glyphs", 333, 217, JpegKind::Ycc420, false, Layout::Single, tall, 0);
        row("tiled, multi-line tall glyphs", 161, 233, JpegKind::Ycc420, true, Layout::Tiled, tall, 30);
        row("logo beside text, tiled", 301, 203, JpegKind::Ycc420, false, Layout::Tiled, "SAMPLE", 30, true);
        // With the text empty, the logo alone has to be enough to make a watermark.
        row("logo alone, single", 333, 217, JpegKind::Ycc422, true, Layout::Single, "", 0, true);
    }

    void writes_the_whole_roads_bytes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, kind);
        QFETCH(bool, progressive);
        QFETCH(int, layout);
        QFETCH(QString, text);
        QFETCH(int, rotation);
        QFETCH(bool, logo);
        // Orientation 1 writes an EXIF block, which both roads carry.
        const QByteArray bytes = make_jpeg(JpegFixture {
            .width = width, .height = height, .kind = JpegKind(kind), .progressive = progressive, .orientation = 1 });
        Font font = load_font(40);
        WatermarkRequest request {
            .text = text, .font_size = 40, .rotation = rotation, .transparency = 170, .layout = Layout(layout)
        };
        if (logo) {
            // The circle fills x from 0 to 2 of a box 3 wide, so the logo is not symmetrical and a
            // shifted or mirrored copy would differ. At 0.7 opacity its pixels are blended with
            // the picture, not simply replaced.
            auto drawing = Logo::from_bytes(QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' "
                                                              "viewBox='0 0 3 2'><circle cx='1' cy='1' r='1' "
                                                              "fill='#d04010' fill-opacity='0.7'/></svg>"));
            QVERIFY(drawing);
            request.logo = *drawing;
        }
        const EncodeOptions encode { .quality = 75 };
        // The reference is made once per row, before the loops change the worker count, and every
        // combination is held against it.
        const Written whole = whole_road(bytes, font, request, encode);
        QVERIFY2(whole.error.empty(), whole.error.c_str());
        if (width > 1)
            QVERIFY(QImage::fromData(whole.file)
                != QImage::fromData(make_jpeg(JpegFixture { .width = width, .height = height, .kind = JpegKind(kind) }))
                       .convertToFormat(QImage::Format_RGB32));

        for (const int workers : { 1, 3, 8 }) {
            set_worker_count(workers);
            // For the picture 190 rows high, bands of 7 make 27 full ones and a last one of 1 row.
            // Passing height asks for a single band, and 0 for the default.
            for (const int band_rows : { 0, 1, 7, height }) {
                auto banded = watermark_jpeg_banded(bytes, font, request, encode, band_rows);
                const QString where = QString("bands of %1, %2 workers").arg(band_rows).arg(workers);
                QVERIFY2(banded.has_value(), qPrintable(where));
                // The message may be worked out even when the check passes, so error() is asked
                // for only after ok() has said no.
                QVERIFY2(banded->ok(), banded->ok() ? "" : banded->error().c_str());
                // The files are compared with QVERIFY2 so that a failure names the band height and
                // worker count that caused it.
                QVERIFY2((*banded)->bytes == whole.file, qPrintable(where));
                QCOMPARE(one_line((*banded)->warnings), whole.warning);
            }
        }
        // The worker count outlives this row, so it is reset before the next row makes its
        // reference.
        set_worker_count(0);
    }

    // With the invisible mark, alone or after the visible one, the bands still write the whole
    // road's file, whatever the bands (rounded up to the mark's 8 rows) and the workers.
    void writes_the_whole_roads_bytes_with_the_invisible_mark_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("visible");
        QTest::newRow("4:2:0, after a tiled text") << int(JpegKind::Ycc420) << false << true;
        QTest::newRow("4:2:0, alone") << int(JpegKind::Ycc420) << false << false;
        QTest::newRow("progressive 4:4:4, alone") << int(JpegKind::Ycc444) << true << false;
        QTest::newRow("grey, alone") << int(JpegKind::Grey) << false << false;
        QTest::newRow("grey, after a tiled text") << int(JpegKind::Grey) << true << true;
    }
    void writes_the_whole_roads_bytes_with_the_invisible_mark()
    {
        QFETCH(int, kind);
        QFETCH(bool, progressive);
        QFETCH(bool, visible);
        // Neither side is a multiple of 8: 801 is 100 x 8 + 1 and 603 is 75 x 8 + 3. The mark's
        // last column and last row of blocks are therefore incomplete.
        const QByteArray bytes = make_jpeg(
            JpegFixture { .width = 801, .height = 603, .kind = JpegKind(kind), .progressive = progressive });
        Font font = load_font(30);
        PictureRecipe recipe;
        // Without the visible mark the text is empty too, and the visible flag below is set to
        // match.
        recipe.request = { .text = visible ? "SAMPLE" : "", .font_size = 30 };
        recipe.encode.quality = 80;
        recipe.visible = visible;
        recipe.invisible = { .payload = "Band.8", .key = public_mark_key() };
        // Each call gets a QByteArray of its own, so whatever it does to its argument can't reach
        // the bytes the next one starts from.
        QByteArray file = bytes;
        const auto whole = watermark_whole(file, font, { recipe, "in.jpg", recipe.encode });
        QVERIFY2(whole, whole ? "" : whole.error().c_str());
        // The mark is there: the same recipe without it writes other pixels.
        PictureRecipe unmarked = recipe;
        // Works on a copy of the recipe, since the banded calls below still need the payload.
        unmarked.invisible.payload.clear();
        QByteArray plain = bytes;
        const auto without = watermark_whole(plain, font, { unmarked, "in.jpg", unmarked.encode });
        QVERIFY(without && QImage::fromData(without->bytes) != QImage::fromData(whole->bytes));

        // The banded call can ask for a request once it knows the picture's size and metadata.
        // Here the answer is the same for any picture, so both are ignored.
        const RequestFor request_for = [&](const QSize&, const PictureMetadata&) { return recipe.request; };
        for (const int workers : { 1, 3 }) {
            set_worker_count(workers);
            // With the mark, 7 is rounded up to 8 and 16 stays as it is. 603 becomes 608, which is
            // more than the picture's height and so makes one band.
            for (const int band_rows : { 0, 7, 16, 603 }) {
                QByteArray again = bytes;
                // The recipe's invisible mark is passed by address, so recipe has to outlive the
                // call.
                auto banded = watermark_jpeg_banded(
                    again, font, request_for, recipe.encode, band_rows, nullptr, { visible, &recipe.invisible });
                const QString where = QString("bands of %1, %2 workers").arg(band_rows).arg(workers);
                QVERIFY2(banded.has_value(), qPrintable(where));
                QVERIFY2(banded->ok(), banded->ok() ? "" : banded->error().c_str());
                QVERIFY2((*banded)->bytes == whole->bytes, qPrintable(where));
            }
        }
        set_worker_count(0);
    }

    // Turned pictures, other formats in or out and a parallel encode are the whole road's.
    void leaves_other_pictures_to_the_whole_road_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        const QByteArray upright = make_jpeg(JpegFixture {});
        // Orientation 6 is a quarter turn: a row of the upright picture is a column of the stored
        // one, so it can't be written from a band of stored rows. Orientation 2 mirrors left to
        // right and is declined as well, though its rows keep their order.
        QTest::newRow("EXIF orientation 6") << make_jpeg(JpegFixture { .orientation = 6 }) << int(ImageFormat::Jpeg);
        QTest::newRow("EXIF orientation 2") << make_jpeg(JpegFixture { .orientation = 2 }) << int(ImageFormat::Jpeg);
        QTest::newRow("PNG output") << upright << int(ImageFormat::Png);
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QTest::newRow("PNG input") << png << int(ImageFormat::Jpeg);
        // A header that can't be read is declined, not reported as an error, which leaves the
        // whole-picture road to say what is wrong.
        QTest::newRow("header cut short") << upright.left(40) << int(ImageFormat::Jpeg);
    }

    void leaves_other_pictures_to_the_whole_road()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        Font font = load_font(20);
        const EncodeOptions encode { .format = ImageFormat(format) };
        // The result has to be empty. An error would be a non-empty result and would fail this
        // check.
        QVERIFY(!watermark_jpeg_banded(bytes, font, WatermarkRequest { .text = "SAMPLE" }, encode));
        EncodeOptions parallel;
        // This part doesn't use the row's data: an ordinary JPEG is declined purely because a
        // parallel encode is asked for.
        parallel.parallel = true;
        QVERIFY(!watermark_jpeg_banded(make_jpeg(JpegFixture {}), font, WatermarkRequest {}, parallel));
    }

    // Damage found part way through (missing rows, a cut-off progressive scan) fails the picture
    // in the whole road's words.
    void damage_fails_as_in_the_whole_road_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }

    void damage_fails_as_in_the_whole_road()
    {
        QFETCH(bool, progressive);
        const QByteArray full = make_jpeg(JpegFixture { .width = 200, .height = 150, .progressive = progressive });
        // Keeps the first two thirds, 6000 of 9000 bytes for example, so that the header survives
        // and the damage turns up in the picture data. Multiplying before dividing avoids rounding
        // the factor to 0.
        const QByteArray cut = full.left(full.size() * 2 / 3);
        Font font = load_font(20);
        const WatermarkRequest request { .text = "SAMPLE" };
        const Written whole = whole_road(cut, font, request, {});
        QVERIFY(!whole.error.empty());
        // Bands of 16 split the 150 rows into nine full ones and a last one of 6, so the picture
        // is worked on in pieces when the missing data is met.
        auto banded = watermark_jpeg_banded(cut, font, request, {}, 16);
        // Unlike the short header in the test above, this picture is accepted first and fails
        // afterwards, so the result is present but holds an error.
        QVERIFY(banded.has_value());
        QVERIFY(!banded->ok());
        QCOMPARE(banded->error(), whole.error);
    }
};

// Pictures are drawn and encoded in memory without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(BandedRoadTest)
#include "test_banded_road.moc"
