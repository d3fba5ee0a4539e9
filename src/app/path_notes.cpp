/*
 * Walks the handed-over URLs, warns about those that are missing or neither folder nor PDF, and
 * opens nothing itself. The count of the current second lives in the object, so quick successive
 * calls share one allowance.
 */
#include "app/path_notes.hpp"

#include <QFileInfo>
#include <QString>

#include "common/diagnostics.hpp"

namespace orvalis::app {
namespace {

// The path's head and tail around "…" when it is longer than `max` characters.
QString shown(const QString& path, int max) {
    if (path.size() <= max) return path;
    // With max 300 this keeps 150 characters, the ellipsis and 149 more: 300 in all.
    return path.left(max / 2) + QStringLiteral("…") + path.right(max - max / 2 - 1);
}

}  // namespace

void PathNotes::name_unusable(const QList<QUrl>& urls) {
    using common::Tag;
    long long unnamed = 0;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        const char* what = nullptr;
        if (!info.exists())
            what = "Путь не найден: ";
        else if (!info.isDir() && info.suffix().compare("pdf", Qt::CaseInsensitive) != 0)
            what = "Не PDF и не папка, пропущено: ";
        if (!what) continue;
        const auto now = now_();
        // The second starts at a bad path, not on a clock tick; the first one after a full second
        // resets the count.
        if (now - second_start_ >= std::chrono::seconds(1)) {
            second_start_ = now;
            named_this_second_ = 0;
        }
        if (named_this_second_ >= MAX_LINES_PER_SECOND) {
            ++unnamed;
            continue;
        }
        ++named_this_second_;
        common::diag(Tag::Warn, what + shown(info.filePath(), MAX_SHOWN_CHARS).toStdString());
    }
    if (unnamed > 0) common::diag(Tag::Warn, "Ещё не открыто путей: " + std::to_string(unnamed) + " (не показаны)");
}

}  // namespace orvalis::app
