#pragma once

#include <QHash>
#include <QListWidget>
#include <QStringList>
#include <QThreadPool>

#include <string>
#include <vector>

namespace quillora {

// The pictures to export, with thumbnails: files and folders (with their sub-folders) added by
// the caller or dropped from a file manager, found as the batch tool finds them, so files that
// are no picture (sidecars, notes) are set aside and counted.
class FileList : public QListWidget {
    Q_OBJECT

public:
    explicit FileList(QWidget* parent = nullptr);
    ~FileList() override;

    // Adds the pictures of these files and folders; each picture once.
    void add_paths(const QStringList& paths);
    void remove_selected();
    [[nodiscard]] QString selected_path() const;
    [[nodiscard]] int skipped_count() const { return skipped_; }
    [[nodiscard]] QStringList paths() const;

    // The batch tool's inputs for the list: a folder added whole stands for its pictures (they
    // keep their sub-folders below the output folder), other pictures stand for themselves.
    [[nodiscard]] std::vector<std::string> run_inputs() const;
    // Whether run_inputs names a folder (the run then needs --recursive).
    [[nodiscard]] bool inputs_hold_folders() const;

signals:
    void contents_changed(); // pictures added or removed, or the skipped count changed
    void problems(const QStringList& lines); // inputs that gave nothing ("name: reason")

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load_thumbnail(QListWidgetItem* item, const QString& path);

    int skipped_ = 0;
    QHash<QString, int> folder_sizes_; // a folder added, and how many pictures it held
    QThreadPool thumbnails_;
};

} // namespace quillora
