// Installed fonts by family and style: the face each name gives, and the words for a wrong one.

#include "watermark/font_lookup.h"

#include <QTest>

#include <filesystem>

using namespace quillora;

// Looks up names of the form "family" or "family:style" with find_installed_font and checks which
// font file comes back, or which words the refusal holds. Each data row feeds one run of the test,
// and initTestCase first makes sure the DejaVu family is there to be found.
class TestFontLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the other test functions, so a machine
        // without these fonts reports this one reason instead of a failure for each row.
        QVERIFY2(is_installed_family("DejaVu Serif"), "these cases need the DejaVu fonts installed");
    }

    void family_and_style_give_one_face_data()
    {
        QTest::addColumn<QString>("name");
        // A row fills either file or error: an empty file sends the run down the error branch.
        QTest::addColumn<QString>("file"); // the face's file name, or empty for an error
        QTest::addColumn<QString>("error"); // a part of the error
        QTest::newRow("family alone: its regular face") << "DejaVu Serif"
                                                        << "DejaVuSerif.ttf"
                                                        << "";
        QTest::newRow("family in other case") << "dejavu serif"
                                              << "DejaVuSerif.ttf"
                                              << "";
        QTest::newRow("fontconfig word") << "DejaVu Serif:bold"
                                         << "DejaVuSerif-Bold.ttf"
                                         << "";
        QTest::newRow("style name of the family") << "DejaVu Serif:Bold Italic"
                                                  << "DejaVuSerif-BoldItalic.ttf"
                                                  << "";
        QTest::newRow("style name in other case") << "DejaVu Serif:italic"
                                                  << "DejaVuSerif-Italic.ttf"
                                                  << "";
        QTest::newRow("fontconfig pattern") << "DejaVu Serif:weight=bold"
                                            << "DejaVuSerif-Bold.ttf"
                                            << "";
        // The expected part stops just before the list of styles; the next row looks at how that
        // list begins.
        QTest::newRow("misspelt style: the family's styles listed")
            << "DejaVu Serif:Blod"
            << ""
            << "the family \"DejaVu Serif\" has no style \"Blod\"; its styles are ";
        QTest::newRow("misspelt style names Bold among them") << "DejaVu Serif:Blod"
                                                              << ""
                                                              << "are Bold, Bold Italic, Book, ";
        QTest::newRow("family not installed") << "No Such Family"
                                              << ""
                                              << "no installed font has the family \"No Such Family\"";
        QTest::newRow("family not installed, with a style") << "No Such Family:bold"
                                                            << ""
                                                            << "no installed font has the family";
        // With nothing before the colon the family is empty, which is reported like an unknown
        // family.
        QTest::newRow("style without a family") << ":bold"
                                                << ""
                                                << "no installed font has the family";
    }
    void family_and_style_give_one_face()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const Result<FontFile> found = find_installed_font(name.toStdString());
        if (file.isEmpty()) {
            QVERIFY(!found);
            // Only a part of the message is looked for. An error row must fill this column,
            // because every string contains the empty one and any message would then pass.
            QVERIFY2(QString::fromStdString(found.error()).contains(error), found.error().c_str());
        } else {
            // error() is asked for only when the lookup failed, so the check does not depend on
            // whether the macro evaluates its message on success.
            QVERIFY2(found, found ? "" : found.error().c_str());
            // Only the file name is compared, since the folder of installed fonts differs between
            // systems.
            QCOMPARE(QString::fromStdString(std::filesystem::path(found->path).filename().string()), file);
        }
    }
};

QTEST_GUILESS_MAIN(TestFontLookup)
#include "test_font_lookup.moc"
