/*
 * Shows the kept diagnostic lines in a read-only text view and lets the user copy or save them.
 * The constructor fills the view from the log once and then appends lines as lineWritten brings
 * them. Copying and saving take their text from the view through text(), and report the outcome in
 * the status label under it.
 */
#include "ui/journal_dialog.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "common/files.hpp"
#include "common/time_stamp.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/desktop.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/icon_button.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

JournalDialog::JournalDialog(const DiagnosticsLog& log, Desktop& desktop, QWidget* parent)
    : QDialog(parent), desktop_(desktop) {
    setObjectName("journal_dialog");
    setWindowTitle("Журнал");
    // The user can go on working in the main window while the journal stays open and follows it.
    setModal(false);
    setStyleSheet(QString("QDialog#journal_dialog { background: %1; }").arg(css(eco::SURFACE_CARD)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    column->addWidget(dialog_text("Что программа делала и что у неё не получилось — те же строки, что она пишет в "
                                  "стандартный вывод.",
                                  12, eco::TEXT_SECONDARY, this));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("journal_text");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(code_font(12));
    // Holds the view to the same limit as the log, dropping blocks from the top. The limit counts
    // blocks, so an entry with line breaks in it uses up several.
    text_->setMaximumBlockCount(static_cast<int>(DiagnosticsLog::MAX_LINES));
    text_->setPlainText(log.lines().join('\n'));
    column->addWidget(text_, 1);
    // New lines follow; the view keeps to the end unless the user scrolled up.
    connect(&log, &DiagnosticsLog::lineWritten, this, [this](const QString& line) {
        QScrollBar* bar = text_->verticalScrollBar();
        // Read before the append, because the new line raises the maximum: a view at 100 of 100
        // would then stand at 100 of 101 and look scrolled up.
        const bool at_end = bar->value() == bar->maximum();
        text_->appendPlainText(line);
        if (at_end) bar->setValue(bar->maximum());
    });

    status_ = new QLabel(this);
    status_->setObjectName("journal_status");
    status_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_SECONDARY)));
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    auto* copy = outlined_button("Копировать всё", "content_copy", color(eco::BRAND_PRIMARY), 8, eco::BTN_SMALL_HEIGHT, this);
    copy->setObjectName("journal_copy");
    auto* save = outlined_button("Сохранить…", "save", color(eco::BRAND_PRIMARY), 8, eco::BTN_SMALL_HEIGHT, this);
    save->setObjectName("journal_save");
    connect(copy, &QPushButton::clicked, this, &JournalDialog::copy_all);
    connect(save, &QPushButton::clicked, this, &JournalDialog::save);
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch();
    column->addLayout(buttons);
    // This dialog was not made by dialog_column, so the row goes into the column passed here.
    add_close_action(column, this, "journal_close");
    // The size is cut in each direction separately: with a room of 800 by 700 the dialog opens at
    // 800 by 600. The parent's screen is asked since this dialog has not been shown yet.
    resize(QSize(860, 600).boundedTo(screen_room(parent)));
    // Opens at the newest lines, which also makes the view follow the lines to come.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

// Reads the view, not the log, so it includes what was appended since the dialog opened.
QString JournalDialog::text() const { return text_->toPlainText(); }

void JournalDialog::copy_all() {
    QApplication::clipboard()->setText(text());
    status_->setText("Журнал скопирован в буфер обмена.");
}

void JournalDialog::save() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name no documents folder or one that does not exist; the home folder then
    // serves as the starting point.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString proposed =
        QDir(folder).filePath(QString::fromStdString("orvalis_журнал_" + common::local_time_stamp("%Y%m%d_%H%M%S") + ".txt"));
    const std::optional<QString> path = desktop_.choose_save_file(this, "Сохранить журнал", proposed, "Текст (*.txt)");
    // A cancelled choice leaves the status line as it was.
    if (!path) return;
    try {
        // The joined lines have no line break after the last one, so it is added to end the file
        // properly. The bytes stay in a local because the string_view passed below refers to them.
        const QByteArray bytes = (text() + '\n').toUtf8();
        common::write_file_atomic(std::filesystem::path(QFile::encodeName(*path).toStdString()),
                                  std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        status_->setText("Журнал сохранён: " + *path);
    } catch (const std::exception& e) {
        // A failed write ends here as a message, and the dialog stays open so that another place
        // can be chosen.
        status_->setText(QString("❌ Журнал не сохранён: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace orvalis::ui
