// The window's road over hostile input: "Get File" through the open dialog, and a confirmation
// after the chosen file changed on disk. Each row shows a box naming the file and what is
// wrong, keeps the picture the user had, writes nothing, and leaves the window usable. Then
// extreme but legal shapes, hostile fonts and texts, and saving over the source.

#include "app/quillora.h"
#include "export/save_dialog.h"
#include "picture/picture_files.h"
#include "reliability/bad_input_table.h"
#include "reliability/hostile_text.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quillora;
using namespace quillora::testing;

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The one box a failed step shows: it names the file and says what is wrong.
bool names_file_and_reason(const QList<BoxSeen>& boxes, const QString& file, const QString& reason, QString& seen)
{
    seen.clear();
    for (const BoxSeen& box : boxes)
        seen += box.title + ": " + box.text + "\n";
    return boxes.size() == 1 && boxes.first().icon == QMessageBox::Critical && boxes.first().text.contains(file)
        && boxes.first().text.contains(reason);
}

// Resident memory in kilobytes ("VmRSS", "VmHWM"); the peak restarts at the current size.
long status_kb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

bool restart_peak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestBadInputWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bad_choice_in_the_open_dialog_data();
    void bad_choice_in_the_open_dialog();
    void source_turns_bad_before_confirming_data();
    void source_turns_bad_before_confirming();
    void file_vanishes_between_choice_and_decode();
    void hostile_texts_confirm_data();
    void hostile_texts_confirm();
    void bad_font_file_data();
    void bad_font_file();
    void extreme_legal_shapes_data();
    void extreme_legal_shapes();
    void save_over_the_source_data();
    void save_over_the_source();

private:
    void load_good();
    QImage confirmed(bool repeating);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Quillora> app_;
    QString good_;
};

void TestBadInputWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    good_ = dir_->filePath(QStringLiteral("good.jpg"));
    QVERIFY(noise(120, 80).save(good_, "JPEG"));
    app_ = std::make_unique<Quillora>();
    app_->assets_dir = QStringLiteral(QUILLORA_ASSETS);
    app_->w_m_entry->setText(QStringLiteral("SAMPLE"));
    load_good();
}

void TestBadInputWindow::cleanup()
{
    app_.reset();
    dir_.reset();
}

void TestBadInputWindow::load_good()
{
    QCOMPARE(get_file(*app_, good_).size(), 0);
    QVERIFY(app_->image.has_value());
    QCOMPARE(app_->image->size(), QSize(120, 80));
}

void TestBadInputWindow::bad_choice_in_the_open_dialog_data()
{
    QTest::addColumn<int>("index");
    const auto inputs = bad_inputs();
    for (int i = 0; i < int(inputs.size()); ++i) {
        const BadInput& input = inputs[std::size_t(i)];
        // The dialog itself refuses these: it opens a folder, and will not take a missing name.
        if (input.kind != BadKind::Folder && input.kind != BadKind::Missing)
            QTest::newRow(input.row) << i;
    }
}

void TestBadInputWindow::bad_choice_in_the_open_dialog()
{
    QFETCH(int, index);
    const BadInput input = bad_inputs()[std::size_t(index)];
    QVERIFY(make_bad_input(dir_->path(), input));
    const QString bad = dir_->filePath(QString::fromLatin1(input.file));
    const QImage before = *app_->image;
    const QStringList files = entries(dir_->path());

    const long resident = status_kb("VmRSS");
    QVERIFY(restart_peak());
    const QList<BoxSeen> boxes = get_file(*app_, bad);
    const long grown_kb = status_kb("VmHWM") - resident;
    QString seen;
    QVERIFY2(names_file_and_reason(boxes, bad, expected_reason(input), seen), qPrintable(seen));
    QCOMPARE(*app_->image, before); // the picture the user had stays
    if (input.costs_little())
        QVERIFY2(grown_kb < 100 * 1024, qPrintable(QString("the refusal took %1 KB").arg(grown_kb)));
    QCOMPARE(entries(dir_->path()), files);

    // The window goes on: the good picture loads again.
    load_good();
}

void TestBadInputWindow::source_turns_bad_before_confirming_data() { bad_choice_in_the_open_dialog_data(); }

// The file was good when chosen; each confirmation decodes it afresh and meets it changed.
void TestBadInputWindow::source_turns_bad_before_confirming()
{
    QFETCH(int, index);
    BadInput input = bad_inputs()[std::size_t(index)];
    const QString source = dir_->filePath(QStringLiteral("source.jpg"));
    QVERIFY(noise(90, 60).save(source, "JPEG"));
    QCOMPARE(get_file(*app_, source).size(), 0);
    const QImage before = *app_->image;

    QVERIFY(QFile::remove(source));
    input.file = "source.jpg";
    QVERIFY(make_bad_input(dir_->path(), input));
    const QStringList files = entries(dir_->path());
    for (bool repeating : { true, false }) {
        app_->repeating = repeating;
        ModalCloser closer;
        app_->check_type();
        QString seen;
        QVERIFY2(names_file_and_reason(closer.boxes, source, expected_reason(input), seen), qPrintable(seen));
        QCOMPARE(*app_->image, before);
    }
    QCOMPARE(entries(dir_->path()), files);
}

void TestBadInputWindow::file_vanishes_between_choice_and_decode()
{
    const QString doomed = dir_->filePath(QStringLiteral("doomed.jpg"));
    QVERIFY(noise(50, 40).save(doomed, "JPEG"));
    const QImage before = *app_->image;
    ModalCloser closer([doomed](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            QObject::connect(dialog, &QFileDialog::fileSelected, [doomed] { QFile::remove(doomed); });
        choose_in_dialog(modal, doomed);
    });
    app_->open_file();
    QString seen;
    QVERIFY2(
        names_file_and_reason(closer.boxes, doomed, QStringLiteral("the file does not exist"), seen), qPrintable(seen));
    QCOMPARE(*app_->image, before);
}

void TestBadInputWindow::hostile_texts_confirm_data()
{
    QTest::addColumn<QString>("text");
    for (const auto& [row, text] : hostile_texts())
        QTest::newRow(row) << text;
}

// Long text is clipped by the picture; none of these may crash, hang or fail the confirmation.
void TestBadInputWindow::hostile_texts_confirm()
{
    QFETCH(QString, text);
    app_->w_m_entry->setText(text);
    for (bool repeating : { true, false }) {
        app_->repeating = repeating;
        ModalCloser closer;
        app_->check_type();
        QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.boxes.value(0).text));
        QCOMPARE(app_->image->size(), QSize(120, 80));
        QCOMPARE(app_->image->format(), QImage::Format_RGBA8888);
    }
}

void TestBadInputWindow::bad_font_file_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QFile real(QStringLiteral(QUILLORA_ASSETS "/arial.ttf"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray font = real.readAll();
    QByteArray flipped = font;
    for (qsizetype i = 12; i < flipped.size(); i += 61) // the table directory and everything after it
        flipped[i] = char(flipped[i] ^ 0x5a);
    QTest::newRow("truncated") << font.left(font.size() / 3);
    QTest::newRow("cut inside its table directory") << font.left(40);
    QTest::newRow("bit-flipped") << flipped;
    QTest::newRow("not a font") << QByteArray("<html><body>404 Not Found</body></html>\n");
    QTest::newRow("zero bytes") << QByteArray();
}

// The font is read at each confirmation: a broken one is reported, by file, and the picture
// the user had stays; once the font is good again, confirming works.
void TestBadInputWindow::bad_font_file()
{
    QFETCH(QByteArray, bytes);
    const QString assets = dir_->filePath(QStringLiteral("assets"));
    QVERIFY(QDir().mkpath(assets));
    const QString font_file = assets + QStringLiteral("/arial.ttf");
    save_bytes(bytes, font_file);
    app_->assets_dir = assets;
    const QImage before = *app_->image;
    for (bool repeating : { true, false }) {
        app_->repeating = repeating;
        ModalCloser closer;
        app_->check_type();
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes.first().title, QStringLiteral("Font Error"));
        QVERIFY2(closer.boxes.first().text.contains(font_file), qPrintable(closer.boxes.first().text));
        QCOMPARE(*app_->image, before);
    }
    QVERIFY(QFile::remove(font_file));
    QVERIFY(QFile::copy(QStringLiteral(QUILLORA_ASSETS "/arial.ttf"), font_file));
    ModalCloser closer;
    app_->check_type();
    QVERIFY(closer.boxes.isEmpty());
    QVERIFY(*app_->image != before);
}

void TestBadInputWindow::extreme_legal_shapes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1 x 100000") << QSize(1, 100000);
    QTest::newRow("100000 x 1") << QSize(100000, 1);
}

// The preview gives such a picture a side of 0; loading, both layouts and saving as PNG work,
// and saving as JPEG (at most 65500 a side) is refused in words with nothing written.
void TestBadInputWindow::extreme_legal_shapes()
{
    QFETCH(QSize, size);
    const QString line = dir_->filePath(QStringLiteral("line.png"));
    save_png(noise(size.width(), size.height()), line);
    QCOMPARE(get_file(*app_, line).size(), 0);
    QCOMPARE(app_->image->size(), size);
    app_->resize_image(780, 728);
    for (bool repeating : { true, false }) {
        app_->repeating = repeating;
        ModalCloser closer;
        app_->check_type();
        QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.boxes.value(0).text));
        QCOMPARE(app_->image->size(), size);
    }

    const QString png = dir_->filePath(QStringLiteral("line-out.png"));
    {
        SaveDialogUser user(png);
        app_->save_to_file();
        QVERIFY2(user.error_boxes().isEmpty(), qPrintable(user.error_boxes().value(0).text));
    }
    QCOMPARE(QImage(png).size(), size);

    const QString jpeg = dir_->filePath(QStringLiteral("line-out.jpg"));
    SaveDialogUser user(jpeg);
    app_->save_to_file();
    QCOMPARE(user.error_boxes().size(), 1);
    QVERIFY2(user.error_boxes().first().text.contains(QStringLiteral("65500 pixels")),
        qPrintable(user.error_boxes().first().text));
    QVERIFY(!QFile::exists(jpeg));
}

void TestBadInputWindow::save_over_the_source_data()
{
    QTest::addColumn<bool>("through_link");
    QTest::newRow("the source's own path") << false;
    QTest::newRow("a symbolic link to the source") << true;
}

// Saving where the source is replaces it whole, and the next confirmation starts from what was
// saved, as every confirmation starts from the file on disk.
void TestBadInputWindow::save_over_the_source()
{
    QFETCH(bool, through_link);
    {
        ModalCloser closer;
        app_->check_type();
        QVERIFY(closer.boxes.isEmpty());
    }
    const QImage stamped = *app_->image;
    QString target = good_;
    if (through_link) {
        target = dir_->filePath(QStringLiteral("link.jpg"));
        QVERIFY(QFile::link(good_, target));
    }
    const QByteArray original = [&] {
        QFile file(good_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        SaveDialogUser user(target);
        app_->save_to_file();
        QVERIFY2(user.error_boxes().isEmpty(), qPrintable(user.error_boxes().value(0).text));
    }
    if (through_link)
        QVERIFY(QFileInfo(target).isSymLink()); // the link stays; the picture behind it is replaced
    QFile saved(good_);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray now = saved.readAll();
    QVERIFY(now != original);
    QCOMPARE(QImage::fromData(now).size(), stamped.size());
    QCOMPARE(entries(dir_->path()),
        QStringList({ "good.jpg" }) + (through_link ? QStringList { "link.jpg" } : QStringList {}));

    ModalCloser again;
    app_->check_type();
    QVERIFY(again.boxes.isEmpty());
    QCOMPARE(app_->image->size(), stamped.size());
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TestBadInputWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bad_input_window.moc"
