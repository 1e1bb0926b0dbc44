#pragma once

#include "base/result.h"
#include "base/unique_fd.h"
#include "cli/plan.h"
#include "export/atomic_write.h"

#include <QByteArray>

#include <filesystem>
#include <span>

namespace quillora {

// Opens the folder `below` (a relative path of plain names) beneath root, root opened as named.
// No symbolic link is followed below root: such a folder, or a file where a folder belongs, is
// refused in words. With create, missing folders are made; root itself never is.
[[nodiscard]] Result<UniqueFd> open_below(
    const std::filesystem::path& root, const std::filesystem::path& below, bool create);

// Writes bytes as root/below through open_below and publish_file_at. The error is complete, names
// the output and gives the option that would replace a file already there.
[[nodiscard]] Status publish_below(
    const std::filesystem::path& root, const std::filesystem::path& below, const QByteArray& bytes, Existing existing);

// Removes the staging files of killed runs from the existing folders these pictures go to.
void sweep_stale_staging(std::span<const PlannedPicture> pictures);

} // namespace quillora
