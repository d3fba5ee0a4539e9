/*
 * Lays out the bar at the top of the window in one row: logo, name block, a stretch, then the
 * buttons. The vendor link and the channel button open their addresses through the Desktop given
 * to the constructor, while tools, support and settings are passed on as signals for the owner to
 * act on. The header holds no state besides the Desktop reference. A missing or unreadable logo
 * picture is replaced by a lettered tile.
 */
#include "ui/header.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ecosystem/ecosystem.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// A header text button: light text on a transparent ground that turns the
// hover shade under the mouse and while pressed.
QPushButton* header_text_button(const QString& text, const QString& tooltip, const char* name, QWidget* parent) {
    // The style sheet below sets the same text colour again together with the padding and hover
    // shade, so a change of colour belongs in both places.
    auto* b = text_button(text, color(eco::TEXT_ON_DARK), parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 6px;"
                             " padding: 6px 12px; font-size: 13px; font-weight: 500; }"
                             "QPushButton:hover, QPushButton:pressed { background: %2; }")
                         .arg(css(eco::TEXT_ON_DARK), css(eco::BRAND_PRIMARY_HOVER)));
    return b;
}

// Returns a 40 by 40 label either way, so the row keeps its shape whether or not the picture
// loads.
QWidget* make_logo(QWidget* parent) {
    const QString path = resource_path("assets/logo.png");
    QPixmap pixmap;
    // The check avoids a load attempt on a missing file or a folder; a file that is not a readable
    // picture leaves the pixmap null and is caught by the next test.
    if (QFileInfo(path).isFile()) pixmap.load(path);
    if (!pixmap.isNull()) {
        auto* logo = new QLabel(parent);
        logo->setObjectName("logo");
        logo->setFixedSize(40, 40);
        logo->setAlignment(Qt::AlignCenter);
        logo->setStyleSheet("background: transparent;");
        // Keeps the picture's proportions inside the square: one of 200 by 100 becomes 40 by 20
        // and is centred by the label's alignment.
        logo->setPixmap(pixmap.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return logo;
    }
    // Reached when there is no usable picture; the different object name tells the two cases
    // apart.
    auto* tile = new QLabel("TS", parent);
    tile->setObjectName("logo_tile");
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QString("background: %1; color: %2; border-radius: 8px; font-size: 16px; font-weight: 700;")
                            .arg(css(eco::SURFACE_CARD), css(eco::BRAND_ACCENT)));
    return tile;
}

}  // namespace

// The Desktop is kept by reference and used later from click handlers, so it must outlive the
// header.
Header::Header(Desktop& desktop, QWidget* parent) : QFrame(parent), desktop_(desktop) {
    const auto& d = eco::deployment();
    QFrame* header = this;
    setObjectName("header");
    // The selector names this frame, which keeps the dark ground from spreading to the child
    // labels and buttons.
    header->setStyleSheet(QString("QFrame#header { background: %1; border: none; }").arg(css(eco::SURFACE_HEADER)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 16, 12);
    row->setSpacing(12);

    // Left block: logo, then the name with its version pill over the site link.
    row->addWidget(make_logo(header), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(8);
    title_row->addWidget(styled_label(qstr(eco::PRODUCT_NAME),
                                    QString("color: %1; font-size: 20px; font-weight: 700;").arg(css(eco::TEXT_ON_DARK)),
                                    header, "product_name"),
                         0, Qt::AlignVCenter);
    auto* version = new QLabel(qstr(eco::PRODUCT_VERSION), header);
    version->setObjectName("version");
    // The fixed height of 18 with the corner radius of 9 below, half of it, gives fully round
    // ends; change the two together.
    version->setFixedHeight(18);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QString("background: %1; color: %2; border-radius: 9px; padding: 0px 8px;"
                                   " font-size: 11px; font-weight: 700;")
                               .arg(css(eco::BRAND_ACCENT), css(eco::BRAND_ACCENT_TEXT)));
    title_row->addWidget(version, 0, Qt::AlignVCenter);
    // Keeps the name and version together at the left when the link below makes the column wider.
    title_row->addStretch();
    column->addLayout(title_row);
    auto* site = text_button("by " + qstr(d.VENDOR_SITE_NAME), color(eco::BRAND_ACCENT), header);
    site->setObjectName("vendor_link");
    site->setToolTip("Открыть " + host_of(d.TESSARIN_URL));
    site->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 0px;"
                                " font-size: 12px; text-align: left; }"
                                "QPushButton:hover { text-decoration: underline; }")
                            .arg(css(eco::BRAND_ACCENT)));
    // The address is copied into the handler, while the Desktop is reached through this. Passing
    // this as the context drops the connection when the header is destroyed.
    connect(site, &QPushButton::clicked, this, [this, url = qstr(d.TESSARIN_URL)] { open_url(desktop_, url); });
    // Left alignment keeps the button at its own width; otherwise the empty space beside the text
    // would be clickable too.
    column->addWidget(site, 0, Qt::AlignLeft);
    row->addLayout(column);
    // Takes up the spare width, which pushes the buttons added after it to the right edge.
    row->addStretch();

    // Right block.
    auto* channel = header_text_button("📢 Канал", "Telegram-канал Tessarin", "channel_button", header);
    connect(channel, &QPushButton::clicked, this, [this, url = qstr(d.TELEGRAM_CHANNEL)] { open_url(desktop_, url); });
    auto* tools = header_text_button("🧰 Инструменты", "Другие инструменты Tessarin", "tools_button", header);
    // The click is connected straight to a signal, so the header needs no slot of its own and does
    // not know what opens.
    connect(tools, &QPushButton::clicked, this, &Header::toolsRequested);
    auto* support = header_text_button("💬 Поддержка", "Связаться с разработчиком", "support_button", header);
    connect(support, &QPushButton::clicked, this, &Header::supportRequested);
    auto* settings = round_icon_button("settings", "Настройки", "settings_button", 36, 22, eco::TEXT_ON_DARK, 24, header);
    connect(settings, &QPushButton::clicked, this, &Header::settingsRequested);
    for (QPushButton* b : {channel, tools, support, settings}) row->addWidget(b, 0, Qt::AlignVCenter);
}

}  // namespace orvalis::ui
