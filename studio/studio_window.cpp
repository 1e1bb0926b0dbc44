/*
 * Ties the file list, preview, settings panel and export panel into one window and passes changes
 * between them by signals. An edit in the panel goes through the batch tool's parser, then to the
 * preview as options or as a problem. An export and the copied command take their arguments from
 * the same function, so both describe one run. The geometry, output folder and settings are kept
 * on export and on close, and read back at the end of construction.
 */
#include "studio/studio_window.h"

#include "cli/option_table.h"
#include "cli/preset.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace quillora {

namespace {

    constexpr auto kPictureFilter = "Pictures (*.jpg *.jpeg *.png *.webp *.avif *.heic *.heif *.tif *.tiff *.bmp "
                                    "*.gif *.ppm *.pgm *.pbm *.dng *.cr2 *.cr3 *.nef *.arw *.orf *.rw2 *.raf);;"
                                    "All files (*)";
    constexpr auto kPresetFilter = "Presets (*.preset *.toml *.txt);;All files (*)";

} // namespace

StudioWindow::StudioWindow(std::unique_ptr<QSettings> settings, std::string installed_assets, QWidget* parent)
    : QMainWindow(parent)
    , settings_(std::move(settings))
{
    setWindowTitle(tr("Quillora Studio"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("quillora-studio")));

    auto* left = new QWidget(this);
    auto* left_column = new QVBoxLayout(left);
    files_ = new FileList(left);
    files_->setAccessibleName(tr("Pictures"));
    auto* add_files_button = new QPushButton(tr("Add &pictures…"), left);
    auto* add_folder_button = new QPushButton(tr("Add fol&der…"), left);
    auto* remove_button = new QPushButton(tr("Remo&ve"), left);
    list_note_ = new QLabel(left);
    list_note_->setWordWrap(true);
    left_column->addWidget(files_, 1);
    left_column->addWidget(list_note_);
    for (QPushButton* button : { add_files_button, add_folder_button, remove_button })
        left_column->addWidget(button);

    preview_ = new PreviewPane(installed_assets, this);
    panel_ = new SettingsPanel(option_table(), this);
    export_ = new ExportPanel(installed_assets, this);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(preview_);
    splitter->addWidget(panel_);
    // The preview, at index 1, takes the width gained when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 240, 640, 400 });
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->addWidget(splitter, 1);
    column->addWidget(export_);
    setCentralWidget(central);

    // Tab goes list → its buttons → settings → export.
    setTabOrder(files_, add_files_button);
    setTabOrder(add_files_button, add_folder_button);
    setTabOrder(add_folder_button, remove_button);
    setTabOrder(remove_button, panel_);

    connect(add_files_button, &QPushButton::clicked, this, &StudioWindow::add_files);
    connect(add_folder_button, &QPushButton::clicked, this, &StudioWindow::add_folder);
    connect(remove_button, &QPushButton::clicked, files_, &FileList::remove_selected);
    connect(files_, &FileList::currentItemChanged, this, [this] { preview_->show_picture(files_->selected_path()); });
    connect(files_, &FileList::contents_changed, this, [this] {
        list_note_->setText(tr("%n picture(s)", nullptr, files_->count())
            + (files_->skipped_count() > 0
                    ? tr("; %n file(s) set aside (no picture: sidecars, notes)", nullptr, files_->skipped_count())
                    : QString()));
        // The selection may have changed with the list; an unchanged path is ignored by
        // show_picture().
        preview_->show_picture(files_->selected_path());
    });
    connect(
        files_, &FileList::problems, this, [this](const QStringList& lines) { say(lines.join(QStringLiteral("; "))); });
    connect(panel_, &SettingsPanel::changed, this, &StudioWindow::settings_changed);
    connect(export_, &ExportPanel::export_requested, this, &StudioWindow::export_list);
    connect(preview_, &PreviewPane::failed, this, &StudioWindow::say);

    build_menus();
    // Runs after the connections, so that values set here reach the preview through changed().
    restore_state();
    // restore_state() leaves the panel alone when the kept settings do not parse, and the preview
    // would then have been given neither options nor a problem.
    settings_changed();
    files_->setFocus();
}

StudioWindow::~StudioWindow() = default;

void StudioWindow::build_menus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Add Pictures…"), QKeySequence::Open, this, &StudioWindow::add_files);
    file->addAction(
        tr("Add &Folder…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this, &StudioWindow::add_folder);
    // Delete in the list itself removes too; as a window shortcut it would take the key from the fields.
    file->addAction(tr("&Remove from List"), files_, &FileList::remove_selected);
    file->addSeparator();
    // A cancelled dialog gives an empty path, and nothing happens.
    file->addAction(tr("Open &Preset…"), QKeySequence(Qt::CTRL | Qt::Key_P), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Open preset"), QString(), tr(kPresetFilter));
        if (!path.isEmpty())
            if (const Status opened = open_preset(path); !opened)
                say(QString::fromStdString(opened.error()));
    });
    file->addAction(tr("&Save Preset…"), QKeySequence::Save, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Save preset"), QString(), tr(kPresetFilter));
        if (!path.isEmpty())
            if (const Status saved = save_preset(path); !saved)
                say(QString::fromStdString(saved.error()));
    });
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(
        tr("&Copy as Command"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this, &StudioWindow::copy_command);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // The preview's status line names Ctrl+0 and Ctrl+1, so a change of these keys needs one
    // there.
    view->addAction(tr("&Fit"), QKeySequence(Qt::CTRL | Qt::Key_0), preview_, &PreviewPane::show_fitted);
    view->addAction(tr("&100 %"), QKeySequence(Qt::CTRL | Qt::Key_1), preview_, &PreviewPane::show_full_size);
    view->addAction(tr("Zoom &In"), QKeySequence::ZoomIn, preview_, &PreviewPane::show_full_size);
    view->addAction(tr("Zoom &Out"), QKeySequence::ZoomOut, preview_, &PreviewPane::show_fitted);

    QMenu* run = menuBar()->addMenu(tr("E&xport"));
    // The lambda fixes the argument; connected directly, the action's checked state would arrive
    // as resume.
    run->addAction(tr("&Export"), QKeySequence(Qt::CTRL | Qt::Key_E), this, [this] { export_list(false); });
    run->addAction(tr("&Resume"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this, [this] { export_list(true); });
    run->addAction(tr("&Cancel"), QKeySequence(Qt::Key_Escape), export_, &ExportPanel::cancel);
}

void StudioWindow::say(const QString& message) { statusBar()->showMessage(message, 15000); }

void StudioWindow::settings_changed()
{
    // Parsed without folder or inputs, so the settings are judged even while the list is empty.
    const ParsedCommand parsed = parse_values(panel_->values());
    // Any other action, a parse error among them, takes the options from the preview, so it starts
    // no new render until the settings parse again.
    if (parsed.action != CommandAction::Run) {
        // The parser's first line says what is wrong; its hint about --help is for a shell.
        preview_->set_problem(QString::fromStdString(parsed.message).section(QLatin1Char('\n'), 0, 0));
        return;
    }
    preview_->set_options(parsed.options);
}

std::vector<std::string> StudioWindow::export_arguments(bool resume) const
{
    // A copy: what is added below belongs to this run and does not show up in the panel or in a
    // saved preset.
    OptionValues values = panel_->values();
    // The panel has no control for this; it follows from folders being in the list.
    if (files_->inputs_hold_folders())
        values["recursive"] = "true";
    // Update and overwrite already decide about existing files, so a resume adds nothing to them.
    // With only text set to "Hi", it gives --skip-existing --text Hi.
    if (resume && !values.contains("update") && !values.contains("overwrite"))
        values["skip-existing"] = "true";
    return run_arguments(values, export_->output_folder().toStdString(), files_->run_inputs());
}

// Quoted for a POSIX shell, from the folder and inputs as they stand now; nothing is parsed first,
// so the folder may still be unset.
QString StudioWindow::command() const { return QString::fromStdString(command_line(export_arguments())); }

void StudioWindow::copy_command()
{
    QApplication::clipboard()->setText(command());
    say(tr("The command is on the clipboard."));
}

void StudioWindow::export_list(bool resume)
{
    // The menu and its shortcuts lead here during a run too, so a second start is turned away.
    if (export_->running())
        return;
    if (files_->count() == 0) {
        say(tr("Add pictures to export first."));
        return;
    }
    if (export_->output_folder().isEmpty()) {
        say(tr("Choose the output folder first."));
        return;
    }
    const std::vector<std::string> arguments = export_arguments(resume);
    // Parsed once more with the real folder and inputs, which settings_changed() does not pass.
    // The run is given these parsed options, not the argument list.
    const ParsedCommand parsed = parse_options(arguments, read_preset_file);
    if (parsed.action != CommandAction::Run) {
        say(QString::fromStdString(parsed.message));
        return;
    }
    // Comes after the checks, so an export that is turned away stores nothing, and before the
    // start, so the settings are stored while it runs.
    keep_state();
    export_->start(parsed.options, files_->count());
}

Status StudioWindow::open_preset(const QString& path)
{
    auto text = read_preset_file(QFile::encodeName(path).toStdString());
    if (!text)
        return Error { text.error() };
    // Works on a local value: a preset that cannot be read or parsed leaves the panel as it was.
    auto values = values_from_preset(*text);
    if (!values)
        return Error { values.error() };
    // Checked by the parser before the panel shows it.
    if (const ParsedCommand parsed = parse_values(*values); parsed.action != CommandAction::Run)
        return Error { parsed.message };
    // Replaces all settings rather than adding to them; the changed() it emits updates the
    // preview.
    panel_->set_values(*values);
    return success();
}

Status StudioWindow::save_preset(const QString& path)
{
    return write_preset_file(QFile::encodeName(path).toStdString(), values_preset_text(panel_->values()));
}

void StudioWindow::add_files()
{
    // The same key serves add_folder(), so each dialog opens where either was last used.
    const QString start = settings_->value(QStringLiteral("folders/pictures")).toString();
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("Add pictures"), start, tr(kPictureFilter));
    if (paths.isEmpty())
        return;
    settings_->setValue(QStringLiteral("folders/pictures"), QFileInfo(paths.front()).absolutePath());
    files_->add_paths(paths);
}

void StudioWindow::add_folder()
{
    const QString start = settings_->value(QStringLiteral("folders/pictures")).toString();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Add a folder"), start);
    if (folder.isEmpty())
        return;
    settings_->setValue(QStringLiteral("folders/pictures"), folder);
    files_->add_paths({ folder });
}

void StudioWindow::restore_state()
{
    // Fails on the empty bytes of a first start, as on geometry it cannot read.
    if (!restoreGeometry(settings_->value(QStringLiteral("window/geometry")).toByteArray()))
        resize(1280, 800);
    // A first start shows a mark at once: a text of the user's to replace.
    if (!settings_->contains(QStringLiteral("settings/preset"))) {
        panel_->set_values({ { "text", "SAMPLE" } });
        // The output folder needs no reading here, as keep_state() stores it together with the
        // preset.
        return;
    }
    export_->set_output_folder(settings_->value(QStringLiteral("folders/output")).toString());
    const std::string kept = settings_->value(QStringLiteral("settings/preset")).toString().toStdString();
    // Kept text has to pass the same parser as a preset file; if it is refused, the panel keeps
    // its defaults.
    if (auto values = values_from_preset(kept); values && parse_values(*values).action == CommandAction::Run)
        panel_->set_values(*values);
}

void StudioWindow::keep_state()
{
    // restore_state() reads these keys by the same names, so they must change together.
    settings_->setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings_->setValue(QStringLiteral("folders/output"), export_->output_folder());
    settings_->setValue(
        QStringLiteral("settings/preset"), QString::fromStdString(values_preset_text(panel_->values())));
    // QSettings writes in its own time; this makes it write at once.
    settings_->sync();
}

void StudioWindow::closeEvent(QCloseEvent* event)
{
    keep_state();
    // The state is kept first, then a running export is told to cancel; the window closes in
    // either case.
    if (export_->running())
        export_->cancel();
    event->accept();
}

} // namespace quillora
