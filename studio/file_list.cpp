/*
 * Holds the pictures of an export as list items, each keeping its path and the folder it was found
 * through in item data. Paths from the caller or from a drop meet in add_paths, which expands
 * folders, leaves out duplicates and queues a thumbnail for each new picture. Thumbnails are
 * decoded on a small thread pool and handed back to the list's own thread. For the run, run_inputs
 * goes the other way and folds items back into their folder as long as none of its pictures is
 * missing.
 */
#include "studio/file_list.h"

#include "base/escape.h"
#include "cli/discover.h"
#include "picture/decode.h"
#include "picture/resize.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <set>

namespace quillora {

namespace {

    constexpr int kThumbnailSide = 72;
    // The path identifies an item when looking for duplicates, setting thumbnails and naming
    // inputs; the visible text is escaped and shortened, so it cannot serve for that.
    constexpr int kPathRole = Qt::UserRole;
    // Empty for a picture given as a file itself.
    constexpr int kFolderRole = Qt::UserRole + 1;

    // A small copy for the list: Qt's reader scales JPEG while decoding; other files (HEIC,
    // RAW) go through the engine's decoder.
    QImage thumbnail(const QString& path)
    {
        // Runs on a pool thread, so it works with QImage and leaves QPixmap to the caller.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid()) {
            // The size is the stored one, before any rotation, but the square bound suits both
            // ways: 4000 × 3000 is read as 72 × 54 and may then turn into 54 × 72.
            reader.setScaledSize(size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio));
            if (QImage image = reader.read(); !image.isNull())
                return image;
        }
        auto decoded = decode_picture_file(std::filesystem::path(QFile::encodeName(path).toStdString()));
        if (!decoded)
            return {};
        // A very long picture can round down to nothing: 10000 × 50 scales to 72 × 0, which
        // expandedTo lifts to 72 × 1.
        const QSize small = decoded->image.size().scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
        return resize_picture(decoded->image, small.expandedTo(QSize(1, 1)));
    }

    QStringList local_files(const QMimeData* data)
    {
        QStringList paths;
        if (!data || !data->hasUrls())
            return paths;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        return paths;
    }

    // For display only: the result may differ from the real name and must not be used to open a
    // file.
    QString shown_name(const std::filesystem::path& path)
    {
        return QString::fromStdString(escape_for_terminal(path.string()));
    }

} // namespace

FileList::FileList(QWidget* parent)
    : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    setUniformItemSizes(true);
    thumbnails_.setMaxThreadCount(2);
}

FileList::~FileList()
{
    // Drops the queued jobs first, so the wait covers only those already decoding, while the list
    // they refer to still exists.
    thumbnails_.clear();
    thumbnails_.waitForDone();
}

void FileList::add_paths(const QStringList& paths)
{
    // Starts with what is listed and grows with each picture added, so overlapping folders within
    // one call are caught too.
    std::set<QString> present;
    for (int i = 0; i < count(); ++i)
        present.insert(item(i)->data(kPathRole).toString());
    QStringList trouble;
    for (const QString& given : paths) {
        // Made absolute so that a relative and an absolute spelling of a file compare equal.
        const QString path = QFileInfo(given).absoluteFilePath();
        const std::vector<std::string> input { QFile::encodeName(path).toStdString() };
        Selection selection;
        selection.skip_companions = true;
        const Discovery found = discover_inputs(input, true, {}, selection);
        const bool folder = QFileInfo(path).isDir();
        // Counts all pictures found, also those already listed: run_inputs compares the items left
        // against this number.
        if (folder)
            folder_sizes_[path] = static_cast<int>(found.pictures.size());
        skipped_ += static_cast<int>(found.skipped.size());
        for (const InputProblem& problem : found.problems)
            trouble.append(shown_name(problem.path) + QStringLiteral(": ") + QString::fromStdString(problem.reason));
        for (const InputPicture& picture : found.pictures) {
            const QString file = QFile::decodeName(picture.path.c_str());
            // A picture listed earlier keeps its first folder. If a.jpg was added alone and its
            // folder of 5 comes later, only 4 items carry the folder, so run_inputs names the
            // files one by one.
            if (!present.insert(file).second)
                continue;
            const QFileInfo info(file);
            auto* entry = new QListWidgetItem(
                shown_name(picture.path.filename()) + QLatin1Char('\n') + QLocale().formattedDataSize(info.size()),
                this);
            entry->setData(kPathRole, file);
            entry->setData(kFolderRole, folder ? path : QString());
            entry->setToolTip(shown_name(picture.path));
            load_thumbnail(entry, file);
        }
    }
    if (!trouble.isEmpty())
        emit problems(trouble);
    if (currentRow() < 0 && count() > 0)
        setCurrentRow(0);
    // Sent even when no item was added, since the skipped count may have changed.
    emit contents_changed();
}

void FileList::load_thumbnail(QListWidgetItem* entry, const QString& path)
{
    QPointer<FileList> list(this);
    thumbnails_.start([list, entry, path] {
        const QImage image = thumbnail(path);
        if (image.isNull() || !list)
            return;
        // Queued to the list's thread, where items may be touched and a QPixmap made. The pointer
        // is compared before it is used, and the path as well, because a new item may have taken a
        // deleted one's address.
        QMetaObject::invokeMethod(list, [list, entry, path, image] {
            // The item may have been removed meanwhile: find it by its path.
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i) == entry && entry->data(kPathRole).toString() == path)
                    entry->setIcon(QIcon(QPixmap::fromImage(image)));
        });
    });
}

void FileList::remove_selected()
{
    // A list of its own, so deleting items, which also takes them out of the widget, does not
    // disturb the loop. The entries in folder_sizes_ stay, which is how run_inputs notices that a
    // folder is no longer whole.
    const QList<QListWidgetItem*> chosen = selectedItems();
    for (QListWidgetItem* entry : chosen)
        delete entry;
    emit contents_changed();
}

QString FileList::selected_path() const
{
    const QListWidgetItem* entry = currentItem();
    return entry ? entry->data(kPathRole).toString() : QString();
}

QStringList FileList::paths() const
{
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all.append(item(i)->data(kPathRole).toString());
    return all;
}

std::vector<std::string> FileList::run_inputs() const
{
    // First pass: how many items each folder still has.
    QHash<QString, int> kept;
    for (int i = 0; i < count(); ++i)
        if (const QString folder = item(i)->data(kFolderRole).toString(); !folder.isEmpty())
            ++kept[folder];
    std::vector<std::string> inputs;
    std::set<QString> named;
    for (int i = 0; i < count(); ++i) {
        const QString folder = item(i)->data(kFolderRole).toString();
        // A folder added with 5 pictures and still showing 5 is named once, in the place of its
        // first picture; with one removed, the other 4 are named by file, so the removed one stays
        // out of the run.
        const bool whole = !folder.isEmpty() && kept.value(folder) == folder_sizes_.value(folder);
        const QString input = whole ? folder : item(i)->data(kPathRole).toString();
        if (named.insert(input).second)
            inputs.push_back(QFile::encodeName(input).toStdString());
    }
    return inputs;
}

bool FileList::inputs_hold_folders() const
{
    for (const std::string& input : run_inputs())
        if (std::filesystem::is_directory(input))
            return true;
    return false;
}

// The base view is not asked here, because it judges a drag by its model's own data types rather
// than by files.
void FileList::dragEnterEvent(QDragEnterEvent* event)
{
    if (!local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void FileList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void FileList::dropEvent(QDropEvent* event)
{
    const QStringList paths = local_files(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    add_paths(paths);
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        remove_selected();
        return;
    }
    // Other keys keep their usual work, such as moving through the list.
    QListWidget::keyPressEvent(event);
}

} // namespace quillora
