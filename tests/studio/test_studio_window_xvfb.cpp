// The studio's window driven as a user drives it, under a real X server: pictures dropped from
// a file manager, the preview following the settings, exports checked against the batch tool.

#include "cli/option_table.h"
#include "engine_render.h"
#include "studio_fixture.h"
#include "support/files_below.h"

#include <QApplication>
#include <QLineEdit>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cmath>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Drags these files over the list and drops them, as a file manager does.
void drop_on(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// Runs a command line as a shell does, with the build's batch tool on the path.
int run_in_shell(const QString& line, QByteArray* err = nullptr)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
        QStringLiteral(QUILLORA_BINARY_DIR "/cli:") + environment.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(environment);
    // Where the fonts are in ./assets, as for the studio (an installed copy finds its own).
    shell.setWorkingDirectory(QFileInfo(QStringLiteral(QUILLORA_ASSETS)).path());
    shell.start(QStringLiteral("bash"), { QStringLiteral("-c"), line });
    if (!shell.waitForFinished(120'000))
        return -1;
    if (err)
        *err = shell.readAllStandardError();
    return shell.exitCode();
}

template <typename T> T* inside(QWidget* control) { return control ? control->findChild<T*>() : nullptr; }

} // namespace

class TestStudioWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        studio_ = shown_studio(dir_->filePath(QStringLiteral("studio.ini")));
    }
    void cleanup() { studio_.reset(); }

    // Every option of the table that a panel can offer has its control, with the option's
    // summary as its tool tip; those that ask for another kind of run have none.
    void panel_offers_the_tables_options()
    {
        int offered = 0;
        for (const OptionDef& option : option_table()) {
            const std::string name(option.long_name);
            QWidget* control = studio_->settings_panel()->control(name);
            if (!offered_in_panel(option)) {
                QVERIFY2(!control, name.c_str());
                continue;
            }
            QVERIFY2(control, name.c_str());
            QCOMPARE(control->toolTip().toStdString(), std::string(option.summary));
            ++offered;
        }
        for (const char* name : { "text", "font", "size", "color", "position", "logo", "format", "resize", "name",
                 "metadata", "skip-existing" })
            QVERIFY2(studio_->settings_panel()->control(name), name);
        for (const char* name : { "help", "output", "files-from", "shard", "report", "dry-run", "preset" })
            QVERIFY2(!studio_->settings_panel()->control(name), name);
        QVERIFY(offered >= 30);
        // The side of a relative size is a choice of three, left at the shorter side.
        const auto* side = qobject_cast<QComboBox*>(studio_->settings_panel()->control("size-of"));
        QVERIFY(side);
        QCOMPARE(side->count(), 3);
        QCOMPARE(side->currentText(), QStringLiteral("short"));
    }

    // A folder dropped from a file manager: its pictures and its sub-folders' are listed, the
    // sidecars and notes beside them set aside and counted.
    void dropping_a_folder_adds_its_pictures()
    {
        const QString shoot = dir_->filePath(QStringLiteral("shoot"));
        write_picture(shoot + QStringLiteral("/a.jpg"), { 64, 48 }, ImageFormat::Jpeg);
        write_picture(shoot + QStringLiteral("/day2/b.png"), { 64, 48 }, ImageFormat::Png);
        write_bytes(shoot + QStringLiteral("/a.xmp"), "<x:xmpmeta/>");
        write_bytes(shoot + QStringLiteral("/day2/notes.txt"), "notes");
        drop_on(studio_->file_list()->viewport(), { shoot });
        QCOMPARE(studio_->file_list()->paths(),
            QStringList({ shoot + QStringLiteral("/a.jpg"), shoot + QStringLiteral("/day2/b.png") }));
        QCOMPARE(studio_->file_list()->skipped_count(), 2);
        // The same folder again adds nothing twice.
        drop_on(studio_->file_list()->viewport(), { shoot + QStringLiteral("/a.jpg") });
        QCOMPARE(studio_->file_list()->count(), 2);
        QCOMPARE(studio_->file_list()->run_inputs(), std::vector<std::string> { shoot.toStdString() });
        // A picture removed: the others stand for themselves.
        studio_->file_list()->setCurrentRow(0);
        QTest::keyClick(studio_->file_list(), Qt::Key_Delete);
        QCOMPARE(studio_->file_list()->run_inputs(),
            std::vector<std::string> { (shoot + QStringLiteral("/day2/b.png")).toStdString() });
    }

    // Each change of a control is drawn without a confirmation, and what is drawn is the
    // engine's own output at the preview's size.
    void preview_follows_the_settings()
    {
        const QString picture = dir_->filePath(QStringLiteral("picture.png"));
        write_picture(picture, { 1000, 750 }, ImageFormat::Png);
        studio_->settings_panel()->set_values({ { "text", "SAMPLE" }, { "size", "100" } });
        PreviewPane* preview = studio_->preview();
        QSignalSpy rendered(preview, &PreviewPane::rendered);
        studio_->file_list()->add_paths({ picture });
        QTRY_VERIFY_WITH_TIMEOUT(rendered.count() > 0 && preview->frame(), 20000);
        const QImage before = preview->shown_image();

        const auto engine = [&](const QString& extra) {
            const PreviewFrame& frame = *preview->frame();
            const QString out = dir_->filePath(QStringLiteral("engine"));
            std::vector<std::string> arguments { "--format", "png", "--overwrite", "--resize",
                std::to_string(frame.target.width) + "x" + std::to_string(frame.target.height), "--output",
                out.toStdString(), picture.toStdString() };
            for (const QString& part : extra.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                arguments.push_back(part.toStdString());
            std::string said;
            if (run_engine(arguments, &said) != 0)
                qWarning("%s", said.c_str());
            return QImage(out + QStringLiteral("/picture.png"));
        };
        const double scale = preview->frame()->scale;
        QVERIFY2(scale < 1 && scale > 0.2, qPrintable(QString::number(scale)));
        const auto scaled = [&](int pixels) { return QString::number(std::lround(pixels * scale)); };
        QVERIFY(same_pixels(before, engine(QStringLiteral("--text SAMPLE --size ") + scaled(100))));

        // The size slider, moved.
        auto* slider = inside<QSlider>(studio_->settings_panel()->control("size"));
        QVERIFY(slider);
        slider->setValue(200);
        const QImage bigger = engine(QStringLiteral("--text SAMPLE --size ") + scaled(200));
        QTRY_VERIFY_WITH_TIMEOUT(same_pixels(preview->shown_image(), bigger), 10000);
        QVERIFY(!same_pixels(before, bigger));

        // The layout, chosen from its list by the keyboard.
        auto* layout = qobject_cast<QComboBox*>(studio_->settings_panel()->control("layout"));
        QVERIFY(layout);
        layout->setFocus();
        QTest::keyClick(layout, Qt::Key_Down);
        QCOMPARE(layout->currentText(), QStringLiteral("single"));
        const QImage single = engine(QStringLiteral("--text SAMPLE --layout single --size ") + scaled(200));
        QTRY_VERIFY_WITH_TIMEOUT(same_pixels(preview->shown_image(), single), 10000);

        // A click shows that spot at 100 %.
        QTest::keyClick(studio_.get(), Qt::Key_1, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(preview->full_size() && !preview->spot().isEmpty()
                && preview->shown_image().size() == preview->spot().size(),
            10000);
    }

    // An export of a folder of mixed formats writes the same bytes as the batch tool run with
    // the command the studio copies.
    void export_writes_what_the_copied_command_writes()
    {
        const QString shoot = dir_->filePath(QStringLiteral("mixed"));
        write_picture(shoot + QStringLiteral("/a.jpg"), { 320, 240 }, ImageFormat::Jpeg, 1);
        write_picture(shoot + QStringLiteral("/b.png"), { 240, 320 }, ImageFormat::Png, 2);
        write_picture(shoot + QStringLiteral("/c.webp"), { 300, 200 }, ImageFormat::Webp, 3);
        write_picture(shoot + QStringLiteral("/deep/d.tif"), { 200, 300 }, ImageFormat::Tiff, 4);
        write_bytes(shoot + QStringLiteral("/a.xmp"), "<x:xmpmeta/>");
        studio_->file_list()->add_paths({ shoot });
        studio_->settings_panel()->set_values({ { "text", "© Ana's {stem}" }, { "format", "same" },
            { "layout", "single" }, { "position", "bottom-right" }, { "size", "8%" }, { "shadow", "2,2,3" } });
        const QString out = dir_->filePath(QStringLiteral("out dir"));
        studio_->export_panel()->set_output_folder(out);

        QTest::keyClick(studio_.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString command = QApplication::clipboard()->text();
        QVERIFY(command.startsWith(QStringLiteral("quillora-batch ")));
        QByteArray err;
        QCOMPARE(run_in_shell(command, &err), 0);
        const QString by_tool = dir_->filePath(QStringLiteral("by tool"));
        QVERIFY(QDir().rename(out, by_tool));

        QSignalSpy finished(studio_->export_panel(), &ExportPanel::finished);
        QTest::keyClick(studio_.get(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(finished.wait(60000));
        const auto summary = finished.takeFirst().at(0).value<ExportSummary>();
        QCOMPARE(summary.written, 4);
        QCOMPARE(summary.failed, 0);
        const QStringList written = files_below(out);
        QCOMPARE(written, QStringList({ "a.jpg", "b.png", "c.webp", "deep/d.tif" }));
        QCOMPARE(files_below(by_tool), written);
        for (const QString& file : written)
            QVERIFY2(read_bytes(out + QLatin1Char('/') + file) == read_bytes(by_tool + QLatin1Char('/') + file),
                qPrintable(file));
    }

    // Cancelled halfway, an export keeps what it wrote whole; resumed, it makes the rest and
    // leaves those alone.
    void cancel_halfway_and_resume()
    {
        const QString shoot = dir_->filePath(QStringLiteral("many"));
        constexpr int kPictures = 10;
        for (int i = 0; i < kPictures; ++i)
            write_picture(shoot + QStringLiteral("/p%1.png").arg(i), { 1600, 1200 }, ImageFormat::Png, i);
        studio_->file_list()->add_paths({ shoot });
        studio_->settings_panel()->set_values({ { "text", "SAMPLE" }, { "jobs", "1" }, { "format", "png" } });
        const QString out = dir_->filePath(QStringLiteral("out"));
        ExportPanel* panel = studio_->export_panel();
        panel->set_output_folder(out);

        QSignalSpy finished(panel, &ExportPanel::finished);
        connect(panel, &ExportPanel::progressed, panel, &ExportPanel::cancel, Qt::SingleShotConnection);
        QTest::mouseClick(panel->export_button(), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        const auto cancelled = finished.takeFirst().at(0).value<ExportSummary>();
        QVERIFY2(cancelled.cancelled, qPrintable(panel->summary_text()));
        QVERIFY(cancelled.written >= 1 && cancelled.written < kPictures);
        QCOMPARE(cancelled.not_started, kPictures - cancelled.written);
        QVERIFY(panel->resume_button()->isEnabled());
        const QStringList first = files_below(out);
        QCOMPARE(first.size(), cancelled.written); // no staging file, nothing half-written
        QHash<QString, QByteArray> kept;
        for (const QString& file : first) {
            kept[file] = read_bytes(out + QLatin1Char('/') + file);
            QVERIFY(!QImage::fromData(kept[file]).isNull());
        }

        QTest::mouseClick(panel->resume_button(), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        const auto resumed = finished.takeFirst().at(0).value<ExportSummary>();
        QCOMPARE(resumed.skipped, cancelled.written);
        QCOMPARE(resumed.written, kPictures - cancelled.written);
        QCOMPARE(files_below(out).size(), kPictures);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(read_bytes(out + QLatin1Char('/') + it.key()), it.value());

        // The resumed pictures are those the batch tool makes with the same resumed command.
        const QString by_tool = dir_->filePath(QStringLiteral("by tool"));
        std::vector<std::string> arguments = studio_->export_arguments(true);
        const auto output = std::find(arguments.begin(), arguments.end(), "--output");
        QVERIFY(output != arguments.end());
        *(output + 1) = by_tool.toStdString();
        std::string said;
        QVERIFY2(run_engine(arguments, &said) == 0, said.c_str());
        for (const QString& file : files_below(out))
            if (!kept.contains(file))
                QVERIFY2(read_bytes(out + QLatin1Char('/') + file) == read_bytes(by_tool + QLatin1Char('/') + file),
                    qPrintable(file));
    }

    // A preset the batch tool saved opens in the panel; the one the studio saves is read by
    // the batch tool, which then writes what the studio's settings write.
    void presets_are_the_batch_tools()
    {
        const QString saved_by_tool = dir_->filePath(QStringLiteral("tool.preset"));
        QCOMPARE(run_in_shell(QStringLiteral("quillora-batch --text 'Ana # Lima' --layout single --size 55 "
                                             "--color gold --outline 2,navy --position top-left --save-preset '%1'")
                                  .arg(saved_by_tool)),
            0);
        QVERIFY(studio_->open_preset(saved_by_tool));
        SettingsPanel* panel = studio_->settings_panel();
        QCOMPARE(inside<QSpinBox>(panel->control("size"))->value(), 55);
        QCOMPARE(qobject_cast<QComboBox*>(panel->control("layout"))->currentText(), QStringLiteral("single"));
        QCOMPARE(inside<QLineEdit>(panel->control("outline"))->text(), QStringLiteral("2,navy"));
        QCOMPARE(panel->values().at("text"), std::string("Ana # Lima"));
        auto* place = panel->control("position");
        QVERIFY(place->findChild<QToolButton*>(QStringLiteral("top-left"))->isChecked());
        // The place, moved on its grid.
        QTest::mouseClick(place->findChild<QToolButton*>(QStringLiteral("bottom")), Qt::LeftButton);
        QCOMPARE(panel->values().at("position"), std::string("bottom"));

        auto* rotation = inside<QSpinBox>(panel->control("rotation"));
        rotation->setValue(20);
        const QString saved_by_studio = dir_->filePath(QStringLiteral("studio.preset"));
        QVERIFY(studio_->save_preset(saved_by_studio));
        const QString picture = dir_->filePath(QStringLiteral("p.png"));
        write_picture(picture, { 300, 200 }, ImageFormat::Png);
        const QString with_preset = dir_->filePath(QStringLiteral("preset"));
        const QString with_options = dir_->filePath(QStringLiteral("options"));
        QCOMPARE(run_engine({ "--preset", saved_by_studio.toStdString(), "--output", with_preset.toStdString(),
                     picture.toStdString() }),
            0);
        QCOMPARE(run_engine({ "--text", "Ana # Lima", "--layout", "single", "--size", "55", "--color", "gold",
                     "--outline", "2,navy", "--position", "bottom", "--rotation", "20", "--output",
                     with_options.toStdString(), picture.toStdString() }),
            0);
        QCOMPARE(
            read_bytes(with_preset + QStringLiteral("/p.jpg")), read_bytes(with_options + QStringLiteral("/p.jpg")));
        QVERIFY(!read_bytes(with_preset + QStringLiteral("/p.jpg")).isEmpty());

        // A preset the parser refuses leaves the panel as it was.
        const QString broken = dir_->filePath(QStringLiteral("broken.preset"));
        write_bytes(broken, "size = 9000\n");
        QVERIFY(!studio_->open_preset(broken));
        QCOMPARE(inside<QSpinBox>(panel->control("size"))->value(), 55);
    }

    // The last folders and settings come back at the next start.
    void state_is_kept_between_runs()
    {
        studio_->settings_panel()->set_values({ { "text", "kept" }, { "rotation", "10" } });
        studio_->export_panel()->set_output_folder(dir_->filePath(QStringLiteral("results")));
        studio_->close();
        studio_ = shown_studio(dir_->filePath(QStringLiteral("studio.ini")));
        QCOMPARE(studio_->settings_panel()->values(), (OptionValues { { "rotation", "10" }, { "text", "kept" } }));
        QCOMPARE(inside<QSpinBox>(studio_->settings_panel()->control("rotation"))->value(), 10);
        QCOMPARE(studio_->export_panel()->output_folder(), dir_->filePath(QStringLiteral("results")));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<StudioWindow> studio_;
};

QTEST_MAIN(TestStudioWindow)
#include "test_studio_window_xvfb.moc"
