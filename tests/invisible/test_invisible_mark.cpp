/*
 * Tests the invisible mark from both ends: what the embedder accepts and how little it alters a
 * picture, then whether the detector reads the payload back after attacks and stays silent on
 * unmarked pictures. Most detection tests draw on corpus(), which marks three generated pictures
 * with kPayload and the public key and keeps the plain ones beside them. Data functions pair
 * pictures with Attack functions; the test body applies the attack and passes the result to
 * detected(). Worker count is state shared by the whole process, so tests that change it rely on
 * cleanup() to put it back.
 */
#include "invisible/detect.h"
#include "invisible/embed.h"

#include "attacks.h"
#include "base/parallel.h"
#include "detected.h"
#include "mark_pictures.h"

#include <QTest>

#include <array>
#include <cmath>
#include <map>

using namespace quillora;
using namespace quillora::testing;

// QTest keeps table cells as meta types, so addColumn and QFETCH need these two declared, outside
// any namespace.
Q_DECLARE_METATYPE(quillora::testing::Attack)
Q_DECLARE_METATYPE(quillora::testing::PictureKind)

namespace {

// The pictures the table runs on, made and marked once per process.
struct Corpus {
    // Both maps have the same keys, so at(kind) gives the two versions of one picture.
    std::map<PictureKind, QImage> plain;
    std::map<PictureKind, QImage> marked;
    Corpus()
    {
        for (const PictureKind kind : { PictureKind::Photo, PictureKind::Smooth, PictureKind::Gradient }) {
            // The seed is left at its default, so every run tests the same pixels.
            plain[kind] = mark_picture(kind, 1600, 1200);
            auto done = mark_invisible(plain[kind], kPayload, public_mark_key());
            // Nearly every later test would be meaningless without these pictures, so a failure
            // here ends the run.
            if (!done)
                qFatal("marking failed: %s", done.error().c_str());
            marked[kind] = *done;
        }
    }
};

// Built at the first call and shared from then on; a run limited to tests that do not use it skips
// the cost of marking. Callers get a const reference and so cannot disturb one another's pictures.
const Corpus& corpus()
{
    static const Corpus instance;
    return instance;
}

// Peak signal-to-noise ratio in dB over all three colour channels, higher meaning closer. Both
// pictures must have the same size and four bytes per pixel. If every channel differs by 1, the
// mean square is 1 and the result is about 48.13 dB; identical pictures divide by zero and give
// infinity.
double psnr(const QImage& a, const QImage& b)
{
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = reinterpret_cast<const QRgb*>(a.constScanLine(y))[x];
            const QRgb q = reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
            for (const int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) })
                squares += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 * 3.0 * a.width() * a.height() / squares);
}

// Joins the rows without the padding QImage puts after them, whose bytes carry no picture and
// could differ between equal images. An RGB888 row 613 pixels wide has 1839 bytes of colour in a
// line of 1840.
QByteArray pixels(const QImage& picture)
{
    QByteArray bytes;
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)),
            static_cast<qsizetype>(picture.width()) * picture.depth() / 8);
    return bytes;
}

// Unwraps mark_key for secrets the test expects to be accepted; a refusal ends the run.
MarkKey secret_key(const char* secret)
{
    auto key = mark_key(QByteArrayView(secret));
    if (!key)
        qFatal("%s", key.error().c_str());
    return *key;
}

} // namespace

class TestInvisibleMark : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after every test row, also after a failed one, so a worker count set in a
    // test never reaches the next. 0 stands for all cores.
    void cleanup() { set_worker_count(0); }
    void refuses_what_it_cannot_carry_data();
    void refuses_what_it_cannot_carry();
    void bands_and_cores_give_the_same_pixels_data();
    void bands_and_cores_give_the_same_pixels();
    void misplaced_bands_are_refused();
    void every_format_gets_the_same_colours();
    void stays_under_the_visibility_limits_data();
    void stays_under_the_visibility_limits();
    void smooth_areas_get_a_weaker_mark();
    void survives_data();
    void survives();
    void unmarked_pictures_give_no_mark_data();
    void unmarked_pictures_give_no_mark();
    void another_key_finds_nothing();
    void the_period_found_is_the_marked_one_data();
    void the_period_found_is_the_marked_one();
    void detection_does_not_depend_on_the_cores();
};

// The valid rows sit at both ends of the length range, one and eight characters; the refused ones
// break either the length or the character set.
void TestInvisibleMark::refuses_what_it_cannot_carry_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one character") << QByteArray("a") << true;
    QTest::newRow("eight of every class") << QByteArray("Zz9-_.A0") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("nine characters") << QByteArray("abcdefghi") << false;
    QTest::newRow("a space") << QByteArray("ab cd") << false;
    QTest::newRow("a slash") << QByteArray("a/b") << false;
    // Five bytes, within the length limit, so the refusal has to come from the two bytes past
    // ASCII.
    QTest::newRow("a byte past ASCII") << QByteArray("caf\xc3\xa9") << false;
}

void TestInvisibleMark::refuses_what_it_cannot_carry()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    // The validator and prepare() are asked separately and must agree, so a payload that passes
    // the check can also be marked.
    QCOMPARE(validate_payload(payload.toStdString()).ok(), valid);
    auto marker = InvisibleMarker::prepare(QSize(64, 64), payload.toStdString(), public_mark_key());
    QCOMPARE(marker.ok(), valid);
    if (!valid)
        QVERIFY(!marker.error().empty());
}

// The picture is 437 rows high, so bands of 8, 48 and 16 leave a last band of 5 rows and bands of
// 104 leave one of 21. 4000 exceeds the height and puts everything in one band.
void TestInvisibleMark::bands_and_cores_give_the_same_pixels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("band_rows");
    QTest::addColumn<int>("workers");
    QTest::newRow("RGBA in bands of 8, one core") << int(QImage::Format_RGBA8888) << 8 << 1;
    QTest::newRow("RGBA in bands of 48, all cores") << int(QImage::Format_RGBA8888) << 48 << 0;
    QTest::newRow("RGB32 in bands of 16, two cores") << int(QImage::Format_RGB32) << 16 << 2;
    QTest::newRow("grey in bands of 104, three cores") << int(QImage::Format_Grayscale8) << 104 << 3;
    QTest::newRow("RGB888 in one band, five cores") << int(QImage::Format_RGB888) << 4000 << 5;
}

// The banded road's contract: bands (the last one short) give the whole picture's pixels, on any core count.
void TestInvisibleMark::bands_and_cores_give_the_same_pixels()
{
    QFETCH(int, format);
    QFETCH(int, band_rows);
    QFETCH(int, workers);
    // Neither 613 nor 437 is a multiple of 8, which brings partial blocks at the right and bottom
    // edges into the comparison.
    const QImage source = mark_picture(PictureKind::Photo, 613, 437, 5).convertToFormat(QImage::Format(format));
    // The reference is made on one worker, before the row's own count is set.
    set_worker_count(1);
    auto whole = mark_invisible(source, "band", public_mark_key());
    QVERIFY(whole.ok());
    // Without this check, a marker that changed nothing would pass the final comparison.
    QVERIFY(pixels(*whole) != pixels(source));

    set_worker_count(workers);
    auto marker = InvisibleMarker::prepare(source.size(), "band", public_mark_key());
    QVERIFY(marker.ok());
    QImage banded(source.size(), source.format());
    for (int y0 = 0; y0 < source.height(); y0 += band_rows) {
        // copy() gives the band its own pixels, so marking it in place leaves source unchanged for
        // the bands that follow.
        QImage band = source.copy(0, y0, source.width(), std::min(band_rows, source.height() - y0));
        // y0 tells the marker where the band lies in the whole picture; the band alone does not
        // show which part of the pattern belongs to it.
        QVERIFY(marker->mark(band, y0).ok());
        QCOMPARE(band.format(), source.format());
        // Band and target have the same width and format, hence the same line length, so whole
        // lines can be copied.
        for (int y = 0; y < band.height(); ++y)
            std::copy_n(band.constScanLine(y), band.bytesPerLine(), banded.scanLine(y0 + y));
    }
    QCOMPARE(pixels(banded), pixels(*whole));
}

void TestInvisibleMark::misplaced_bands_are_refused()
{
    // One marker prepared for 100 x 100 serves all the cases, so each refusal below comes from the
    // band's own size or position.
    auto marker = InvisibleMarker::prepare(QSize(100, 100), "x", public_mark_key());
    QVERIFY(marker.ok());
    // Starts at row 4; the starts accepted in these tests are multiples of 8.
    QImage off_grid(100, 16, QImage::Format_RGBA8888);
    QVERIFY(!marker->mark(off_grid, 4).ok());
    QImage ragged(100, 12, QImage::Format_RGBA8888);
    QVERIFY(!marker->mark(ragged, 8).ok()); // a band of 12 rows may only end the picture
    // One column short of the prepared width, though its rows are in order.
    QImage narrow(99, 8, QImage::Format_RGBA8888);
    QVERIFY(!marker->mark(narrow, 0).ok());
    // Rows 96 to 111 would run past the picture's 100.
    QImage past_end(100, 16, QImage::Format_RGBA8888);
    QVERIFY(!marker->mark(past_end, 96).ok());
    // The same start with 4 rows ends exactly at row 100, so here the short band is accepted.
    QImage last(100, 4, QImage::Format_RGBA8888);
    QVERIFY(marker->mark(last, 96).ok());
}

// The four-byte formats take a vector path, RGB888 the plain one: both must give the same
// colours, saturating at black and white alike.
void TestInvisibleMark::every_format_gets_the_same_colours()
{
    QImage source = mark_picture(PictureKind::Photo, 301, 203, 3);
    // Twenty rows near white and twenty near black leave the mark almost no room, so adding to one
    // or subtracting from the other hits the limits. The three channels differ by one level, so a
    // swapped channel order shows up too.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, y < 20 ? qRgb(255, 254, 253) : qRgb(0, 1, 2));
    const auto marked_as = [&](QImage::Format format) {
        auto marked = mark_invisible(source.convertToFormat(format), "rgb", public_mark_key());
        if (!marked)
            qFatal("%s", marked.error().c_str());
        // Bringing each result to RGB888 allows a byte comparison whatever the order of the
        // channels in the marked format.
        return marked->convertToFormat(QImage::Format_RGB888);
    };
    const QImage plain = marked_as(QImage::Format_RGB888);
    // Shows that the reference really carries a change before the other formats are held against
    // it.
    QVERIFY(pixels(plain) != pixels(source.convertToFormat(QImage::Format_RGB888)));
    QCOMPARE(pixels(marked_as(QImage::Format_RGBA8888)), pixels(plain));
    QCOMPARE(pixels(marked_as(QImage::Format_RGB32)), pixels(plain));
    QCOMPARE(pixels(marked_as(QImage::Format_ARGB32)), pixels(plain));
}

// Limits are a lower bound in dB and an upper bound in levels of 0 to 255.
void TestInvisibleMark::stays_under_the_visibility_limits_data()
{
    QTest::addColumn<PictureKind>("kind");
    QTest::addColumn<double>("least_psnr");
    QTest::addColumn<double>("most_mean_change");
    QTest::newRow("photo") << PictureKind::Photo << 40.0 << 3.0;
    QTest::newRow("smooth") << PictureKind::Smooth << 40.0 << 3.0;
    // No grain to hide it: the mark keeps to the lower floor (51.2 dB and a mean change of 0.50 levels
    // where the grainy smooth picture gets 45.2 dB and 1.25).
    QTest::newRow("gradient without grain") << PictureKind::Gradient << 50.5 << 0.6;
}

// PSNR against the same picture unmarked, and the mean absolute change of green.
void TestInvisibleMark::stays_under_the_visibility_limits()
{
    QFETCH(PictureKind, kind);
    QFETCH(double, least_psnr);
    QFETCH(double, most_mean_change);
    const QImage& plain = corpus().plain.at(kind);
    const QImage& marked = corpus().marked.at(kind);
    // PSNR weighs large changes heavily, while this mean also counts a faint change spread over
    // the whole picture.
    double change = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            change += std::abs(qGreen(marked.pixel(x, y)) - qGreen(plain.pixel(x, y)));
    change /= static_cast<double>(plain.width()) * plain.height();
    const double quality = psnr(plain, marked);
    // Printed before the checks, so the log has both figures even when the first check fails.
    qInfo("PSNR %.2f dB, mean change %.3f", quality, change);
    QVERIFY(quality >= least_psnr);
    QVERIFY(change <= most_mean_change);
}

// The perceptual mask: on a picture whose left half is a flat backdrop and whose right half is
// texture, the flat half changes far less.
void TestInvisibleMark::smooth_areas_get_a_weaker_mark()
{
    QImage picture = mark_picture(PictureKind::Smooth, 800, 600, 9);
    const QImage texture = mark_picture(PictureKind::Photo, 800, 600, 9);
    // Both pictures are RGB32, four bytes per pixel, so the offset of 4 * 400 bytes skips the left
    // 400 pixels and the same number of bytes fills the right half.
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(texture.constScanLine(y) + 4 * 400, 4 * 400, picture.scanLine(y) + 4 * 400);
    auto marked = mark_invisible(picture, "mask", public_mark_key());
    QVERIFY(marked.ok());
    std::array<double, 2> change {};
    // Index 0 gathers the left half, index 1 the right.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            change[x < 400 ? 0 : 1] += std::abs(qGreen(marked->pixel(x, y)) - qGreen(picture.pixel(x, y)));
    qInfo("mean change: flat %.3f, texture %.3f", change[0] / (400 * 600), change[1] / (400 * 600));
    // The halves have equal areas, so the raw sums can be compared: the flat half must change by
    // less than two thirds of what the texture does.
    QVERIFY(change[0] * 1.5 < change[1]);
}

void TestInvisibleMark::survives_data()
{
    QTest::addColumn<PictureKind>("kind");
    QTest::addColumn<Attack>("attack");
    // The flags choose the corpus pictures an attack runs on. A row that names none gets photo and
    // smooth; JPEG quality 75, with false, false, true, runs on the gradient alone.
    struct Row {
        const char* name;
        Attack attack;
        bool photo = true;
        bool smooth = true;
        bool gradient = false;
    };
    // WebP and AVIF flatten smooth areas harder than JPEG: the smooth picture's rows are at the
    // lowest quality measured to hold (docs/INVISIBLE.md has the table).
    const std::vector<Row> rows {
        { "untouched", [](const QImage& p) { return p; }, true, true, true },
        { "JPEG quality 35", [](const QImage& p) { return as_jpeg(p, 35); } },
        { "JPEG quality 50", [](const QImage& p) { return as_jpeg(p, 50); } },
        { "JPEG quality 75", [](const QImage& p) { return as_jpeg(p, 75); }, false, false, true },
        { "WebP quality 50", [](const QImage& p) { return as_webp(p, 50); }, true, false },
        { "AVIF quality 50", [](const QImage& p) { return as_avif(p, 50); }, true, false },
        { "WebP quality 85", [](const QImage& p) { return as_webp(p, 85); }, false, true },
        { "AVIF quality 70", [](const QImage& p) { return as_avif(p, 70); }, false, true },
        { "scaled to half", [](const QImage& p) { return scaled_by(p, 0.5); } },
        { "scaled to 0.7", [](const QImage& p) { return scaled_by(p, 0.7); } },
        { "scaled to 1.3", [](const QImage& p) { return scaled_by(p, 1.3); } },
        { "scaled to double", [](const QImage& p) { return scaled_by(p, 2.0); } },
        { "a quarter cropped, top left kept", [](const QImage& p) { return cropped(p, 0.25, 0, 0); } },
        { "a quarter cropped, bottom right kept", [](const QImage& p) { return cropped(p, 0.25, 1, 1); } },
        { "a quarter cropped, odd offset", [](const QImage& p) { return cropped(p, 0.25, 0.37, 0.81); } },
        { "brighter by 20 %", [](const QImage& p) { return toned(p, [](double v) { return v * 1.2; }); } },
        { "darker by 20 %", [](const QImage& p) { return toned(p, [](double v) { return v * 0.8; }); } },
        { "contrast +20 %", [](const QImage& p) { return toned(p, [](double v) { return 0.5 + (v - 0.5) * 1.2; }); } },
        { "contrast -20 %", [](const QImage& p) { return toned(p, [](double v) { return 0.5 + (v - 0.5) * 0.8; }); } },
        { "gamma 0.8", [](const QImage& p) { return toned(p, [](double v) { return std::pow(v, 0.8); }); } },
        { "gamma 1.2", [](const QImage& p) { return toned(p, [](double v) { return std::pow(v, 1.2); }); } },
        { "turned 1 degree", [](const QImage& p) { return turned(p, 1); } },
        { "turned -2 degrees", [](const QImage& p) { return turned(p, -2); } },
        { "Gaussian blur sigma 1", [](const QImage& p) { return blurred(p, 1.0); } },
        { "grey", [](const QImage& p) { return p.convertToFormat(QImage::Format_Grayscale8); } },
        { "a visible tiled mark over it", [](const QImage& p) { return visibly_marked(p); } },
        { "1280 wide, 10 % cropped, JPEG 70", [](const QImage& p) { return shared_online(p); } },
    };
    // One attack gives a test row for each flag set, so "untouched" gives three. The picture kind
    // is in the name, which tells the rows apart in the log.
    for (const Row& row : rows) {
        if (row.photo)
            QTest::addRow("photo, %s", row.name) << PictureKind::Photo << row.attack;
        if (row.smooth)
            QTest::addRow("smooth, %s", row.name) << PictureKind::Smooth << row.attack;
        if (row.gradient)
            QTest::addRow("gradient without grain, %s", row.name) << PictureKind::Gradient << row.attack;
    }
}

void TestInvisibleMark::survives()
{
    QFETCH(PictureKind, kind);
    QFETCH(Attack, attack);
    // The detector gets the altered pixels and the public key, and is told nothing of the scale,
    // offset or angle.
    const MarkDetection found = detected(attack(corpus().marked.at(kind)));
    qInfo("score %.2f (threshold %.2f), confidence %.3g", found.score, detection_threshold(), found.confidence);
    // Has to come before the payload is dereferenced; QVERIFY leaves the test when it fails.
    QVERIFY(found.payload.has_value());
    QCOMPARE(*found.payload, std::string(kPayload));
    // Smaller is stronger here: the right payload found with a weak confidence still fails.
    QVERIFY(found.confidence < 1e-9);
}

// Crosses nine attacks with seven pictures for 63 rows. The attack is stored as a function and
// applied in the test body, so building the table does not run the encoders.
void TestInvisibleMark::unmarked_pictures_give_no_mark_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<Attack>("attack");
    const std::vector<std::pair<const char*, Attack>> attacks {
        { "untouched", [](const QImage& p) { return p; } },
        { "JPEG quality 35", [](const QImage& p) { return as_jpeg(p, 35); } },
        { "scaled to half", [](const QImage& p) { return scaled_by(p, 0.5); } },
        { "scaled to double", [](const QImage& p) { return scaled_by(p, 2.0); } },
        { "a visible tiled mark over it", [](const QImage& p) { return visibly_marked(p); } },
        { "1280 wide, 10 % cropped, JPEG 70", [](const QImage& p) { return shared_online(p); } },
        // A visible tiled text is periodic too, and must not pass for the mark.
        { "the tool's tiled text", [](const QImage& p) { return tiled_text(p, {}); } },
        { "the tool's tiled text, then shared", [](const QImage& p) { return shared_online(tiled_text(p, {})); } },
        { "a small solid dark tiled text, JPEG 50",
            [](const QImage& p) {
                // In field order: 20 pixels high, not rotated, transparency 255, dark ink.
                return as_jpeg(tiled_text(p, { 20, 0, 255, true }), 50);
            } },
    };
    // Other seeds and sizes than the corpus has, so the result does not hang on one pair of
    // pictures; the periodic tiles offer the detector a strong false period.
    const std::vector<std::pair<const char*, QImage>> pictures {
        { "photo", corpus().plain.at(PictureKind::Photo) },
        { "smooth", corpus().plain.at(PictureKind::Smooth) },
        { "another photo", mark_picture(PictureKind::Photo, 1500, 1000, 2) },
        { "another smooth", mark_picture(PictureKind::Smooth, 1200, 1600, 3) },
        { "gradient without grain", corpus().plain.at(PictureKind::Gradient) },
        { "periodic tiles", periodic_picture() },
        { "a large photo", mark_picture(PictureKind::Photo, 3000, 2000, 4) },
    };
    for (const auto& [name, picture] : pictures)
        for (const auto& [attack_name, attack] : attacks)
            QTest::addRow("%s, %s", name, attack_name) << picture << attack;
}

void TestInvisibleMark::unmarked_pictures_give_no_mark()
{
    QFETCH(QImage, picture);
    QFETCH(Attack, attack);
    const MarkDetection found = detected(attack(picture));
    qInfo("score %.2f (threshold %.2f)", found.score, detection_threshold());
    QVERIFY(!found.payload.has_value());
    // Checked besides the payload, so a score that reaches the threshold fails the test even if no
    // payload was read.
    QVERIFY(found.score < detection_threshold());
}

// Marks made with a key are found with it alone; the public key finds neither.
void TestInvisibleMark::another_key_finds_nothing()
{
    // Both secrets are longer than the fifteen bytes refused below: 29 and 31 bytes.
    const MarkKey first = secret_key("first secret of sixteen bytes");
    const MarkKey second = secret_key("second secret, also long enough");
    QVERIFY(!mark_key(QByteArrayView("fifteen bytes..")).ok());
    auto marked = mark_invisible(corpus().plain.at(PictureKind::Photo), "key", first);
    QVERIFY(marked.ok());
    const QImage shared = as_jpeg(*marked, 70);
    // The right key goes first: it proves the mark outlived the JPEG step, so the misses below are
    // due to the key. value_or turns an absent payload into text the failure message can show.
    QCOMPARE(detected(shared, first).payload.value_or("none"), std::string("key"));
    for (const MarkKey& other : { second, public_mark_key() }) {
        const MarkDetection found = detected(shared, other);
        QVERIFY(!found.payload.has_value());
        QVERIFY(found.score < detection_threshold());
    }
}

// Covers the marked size, both directions of scaling and 0.83, which turns 1600 x 1200 into 1328 x
// 996.
void TestInvisibleMark::the_period_found_is_the_marked_one_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("as marked") << 1.0;
    QTest::newRow("half") << 0.5;
    QTest::newRow("0.83") << 0.83;
    QTest::newRow("double") << 2.0;
}

// The lattice search's estimate against the tile the marker laid: the fold needs it to a small
// fraction of an element over the whole picture.
void TestInvisibleMark::the_period_found_is_the_marked_one()
{
    QFETCH(double, scale);
    const QImage& marked = corpus().marked.at(PictureKind::Photo);
    // Prepared with the corpus's size, payload and key to ask for its period; it marks nothing
    // here.
    auto marker = InvisibleMarker::prepare(marked.size(), kPayload, public_mark_key());
    QVERIFY(marker.ok());
    const QImage picture = scaled_by(marked, scale);
    // Uses the real widths, not the scale factor, so any rounding in scaled_by is part of the
    // expected value.
    const double expected = marker->period() * picture.width() / marked.width();
    const MarkDetection found = detected(picture);
    qInfo("period %.4f, expected %.4f", found.period, expected);
    // The tolerance is one part in a thousand: a period of 100 pixels may be off by less than 0.1.
    QVERIFY(std::abs(found.period - expected) < 0.001 * expected);
}

void TestInvisibleMark::detection_does_not_depend_on_the_cores()
{
    // The attack is applied once, before the worker count changes, so both detections read the
    // same pixels.
    const QImage picture = shared_online(corpus().marked.at(PictureKind::Photo));
    set_worker_count(1);
    const MarkDetection one = detected(picture);
    set_worker_count(7);
    const MarkDetection seven = detected(picture);
    // QCOMPARE allows floating-point values a tiny relative difference; the payload must be equal.
    QCOMPARE(seven.score, one.score);
    QCOMPARE(seven.period, one.period);
    QCOMPARE(seven.payload, one.payload);
}

// Starts a QCoreApplication, so the tests run without a display. The include after it brings in
// the moc code that a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestInvisibleMark)
#include "test_invisible_mark.moc"
