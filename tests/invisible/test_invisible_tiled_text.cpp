// The invisible mark under and over the tool's tiled visible text, which is as periodic as the
// mark itself, untouched and shared online.
#include "invisible/detect.h"
#include "invisible/embed.h"

#include "attacks.h"
#include "detected.h"
#include "mark_pictures.h"

#include <QTest>

#include <vector>

using namespace quillora;
using namespace quillora::testing;

Q_DECLARE_METATYPE(quillora::testing::PictureKind)
Q_DECLARE_METATYPE(quillora::testing::TiledText)

class TestInvisibleTiledText : public QObject {
    Q_OBJECT
private slots:
    void survives_the_tools_tiled_text_data();
    void survives_the_tools_tiled_text();
};

void TestInvisibleTiledText::survives_the_tools_tiled_text_data()
{
    QTest::addColumn<PictureKind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TiledText>("text");
    QTest::addColumn<bool>("under");
    QTest::addColumn<bool>("shared");
    const QSize corpus_size(1600, 1200);
    const QSize large(3000, 2000);
    struct Row {
        const char* name;
        QSize size;
        TiledText text;
    };
    // The tool's default text is dense and periodic: its glyphs' flanks once outweighed the
    // mark's own repetition and the lattice search locked onto the text's grid.
    const std::vector<Row> rows {
        { "the default", corpus_size, {} },
        { "the default on 3000 x 2000", large, {} },
        { "20 px, square, solid dark", corpus_size, { 20, 0, 255, true } },
        { "80 px, 30 degrees, alpha 64", corpus_size, { 80, 30, 64, false } },
        { "200 px, upright, solid", corpus_size, { 200, 90, 255, false } },
        { "20 px, upright, alpha 64, dark, on 3000 x 2000", large, { 20, 90, 64, true } },
    };
    for (const PictureKind kind : { PictureKind::Photo, PictureKind::Smooth })
        for (const Row& row : rows)
            for (const bool under : { true, false })
                for (const bool shared : { false, true })
                    QTest::addRow("%s, %s, %s%s", kind == PictureKind::Photo ? "photo" : "smooth", row.name,
                        under ? "under it" : "over it", shared ? ", then 1280 wide, 10 % cropped, JPEG 70" : "")
                        << kind << row.size << row.text << under << shared;
    // A web copy of a very large picture is a scale of 0.21: there the text's grid outscores the
    // mark's in the autocorrelation, and the mark's period is the runner-up. The smooth picture
    // is lost there even at its exact lattice.
    for (const bool under : { true, false })
        QTest::addRow("photo, the default on 6000 x 3400, %s, then 1280 wide, 10 %% cropped, JPEG 70",
            under ? "under it" : "over it")
            << PictureKind::Photo << QSize(6000, 3400) << TiledText {} << under << true;
}

// The tool draws its visible mark first and marks the result; someone else's mark comes after.
void TestInvisibleTiledText::survives_the_tools_tiled_text()
{
    QFETCH(PictureKind, kind);
    QFETCH(QSize, size);
    QFETCH(TiledText, text);
    QFETCH(bool, under);
    QFETCH(bool, shared);
    QImage picture = mark_picture(kind, size.width(), size.height());
    if (under)
        picture = tiled_text(picture, text);
    auto marked = mark_invisible(picture, kPayload, public_mark_key());
    QVERIFY(marked.ok());
    picture = under ? *marked : tiled_text(*marked, text);
    if (shared)
        picture = shared_online(picture);
    const MarkDetection found = detected(picture);
    qInfo("score %.2f (threshold %.2f), confidence %.3g", found.score, detection_threshold(), found.confidence);
    QCOMPARE(found.payload.value_or("none"), std::string(kPayload));
    QVERIFY(found.confidence < 1e-9);
}

QTEST_GUILESS_MAIN(TestInvisibleTiledText)
#include "test_invisible_tiled_text.moc"
