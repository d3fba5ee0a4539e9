/*
 * Lays out a window-modal dialog with a title, a scrolling list of tool cards and a close action.
 * Everything is built once in the constructor from the list passed in, which is not kept, so a
 * changed list needs a new dialog. A card's button does not open anything itself: it makes the
 * dialog emit openRequested with the tool's address. The number of rows decides how tall the
 * scrolling part wants to be.
 */
#include "ui/tools_dialog.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialog_parts.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// Builds one card: icon at the left, name and description in the middle, open button at the right.
// The dialog is passed apart from the parent because the card lives inside the list widget while
// the signal is emitted by the dialog.
QWidget* make_tool_card(const eco::Tool& tool, ToolsDialog* dialog, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName("tool_card");
    // The selector names the card's object name, so the background and rounding apply to the frame
    // and do not spill over to the labels inside it, which are QFrames too.
    card->setStyleSheet(QString("QFrame#tool_card { background: %1; border-radius: 10px; }").arg(css(eco::SURFACE_ELEVATED)));
    card->setFixedHeight(68);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(12);

    // A tool without an icon of its own gets a general one, which keeps the text columns of all
    // cards aligned.
    const QString icon = tool.icon.empty() ? QStringLiteral("🛠") : qstr(tool.icon);
    row->addWidget(styled_label(icon, "font-size: 28px;", card, "tool_icon"), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // Together with the stretch after the description this centres the two text lines within the
    // fixed height of the card.
    column->addStretch();
    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(8);
    name_row->addWidget(styled_label(qstr(tool.name),
                                   QString("color: %1; font-size: 14px; font-weight: 700;").arg(css(eco::TEXT_PRIMARY)),
                                   card, "tool_name"),
                        0, Qt::AlignVCenter);
    if (tool.is_current) {
        auto* badge = new QLabel("сейчас", card);
        badge->setObjectName("tool_badge");
        badge->setStyleSheet(QString("background: %1; color: %2; border-radius: 4px; padding: 0px 6px;"
                                     " font-size: 10px; font-weight: 700;")
                                 .arg(css(eco::BRAND_ACCENT), css(eco::BRAND_ACCENT_TEXT)));
        name_row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    name_row->addStretch();
    column->addLayout(name_row);
    column->addWidget(styled_label(qstr(tool.description),
                                 QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_SECONDARY)), card,
                                 "tool_description"));
    column->addStretch();
    // The stretch factor gives the text column all the spare width, which pushes the button to the
    // right edge.
    row->addLayout(column, 1);

    auto* open = round_icon_button("open_in_new", "Открыть", "tool_open", 36, 20, eco::BRAND_PRIMARY, 20, card);
    // The address is copied into the handler, because the tool belongs to the caller's list and
    // may be gone by the time of the click. With the dialog as context, the connection ends when
    // the dialog does.
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog, url = qstr(tool.url)] { emit dialog->openRequested(url); });
    row->addWidget(open, 0, Qt::AlignVCenter);
    return card;
}

}  // namespace

ToolsDialog::ToolsDialog(const std::vector<eco::Tool>& tools, QWidget* parent) : QDialog(parent) {
    const auto& d = eco::deployment();
    const QString title = "Другие инструменты " + qstr(d.VENDOR_SITE_NAME);

    ToolsDialog* dialog = this;
    dialog->setObjectName("tools_dialog");
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(QString("QDialog#tools_dialog { background: %1; }").arg(css(eco::SURFACE_CARD)));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    // Ties the dialog to the size its layout asks for, so the user cannot resize it and it follows
    // the content.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(10);
    auto* icon = icon_label("handyman", color(eco::BRAND_PRIMARY), 24, dialog);
    icon->setObjectName("tools_title_icon");
    title_row->addWidget(icon, 0, Qt::AlignVCenter);
    title_row->addWidget(styled_label(title,
                                    QString("color: %1; font-size: 17px; font-weight: 700;").arg(css(eco::TEXT_PRIMARY)),
                                    dialog, "tools_title"),
                         0, Qt::AlignVCenter);
    title_row->addStretch();
    layout->addLayout(title_row);

    // The rows: one card per tool, and the placeholder while the list is this short.
    auto* list = new QWidget;
    list->setObjectName("tools_list");
    list->setStyleSheet("QWidget#tools_list { background: transparent; }");
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    for (const eco::Tool& tool : tools) rows->addWidget(make_tool_card(tool, this, list));
    int row_count = static_cast<int>(tools.size());
    // Covers an empty list as well as a single tool. The placeholder counts as a row, so that the
    // height worked out below has room for it.
    if (tools.size() <= 1) {
        auto* placeholder = styled_label("Скоро здесь появятся другие инструменты " + qstr(d.VENDOR_SITE_NAME),
                                       QString("color: %1; font-size: 12px; font-style: italic;").arg(css(eco::TEXT_MUTED)),
                                       list, "tools_placeholder");
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setWordWrap(true);
        placeholder->setMinimumHeight(40);
        rows->addWidget(placeholder);
        ++row_count;
    }
    // Takes up spare height, so the cards stay at the top instead of spreading out when the area
    // is taller than they are.
    rows->addStretch();

    auto* content = new QScrollArea(dialog);
    content->setObjectName("tools_content");
    content->setFrameShape(QFrame::NoFrame);
    content->setWidgetResizable(true);
    content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setStyleSheet("QScrollArea#tools_content { background: transparent; }");
    // Without this the viewport would fill itself with its palette colour and hide the dialog's
    // own background behind the list.
    content->viewport()->setAutoFillBackground(false);
    content->setWidget(list);
    content->setFixedWidth(500);
    layout->addWidget(content);
    // 80 per row is the card's 68 plus the spacing of 12, on top of a base of 80. One tool with
    // the placeholder gives 240, five rows reach 480, and longer lists stay at 480 and scroll.
    fit_to_screen(dialog, content, false, std::min(80 + 80 * row_count, 480));

    add_close_action(layout, dialog, "tools_close");
}

}  // namespace orvalis::ui
