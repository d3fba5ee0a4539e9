#include "ui/chrome.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "ui/desktop.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {

namespace eco = orvalis::ecosystem;

namespace {

// The header's text buttons show this shade under the mouse and when pressed.
constexpr const char* HEADER_BUTTON_HOVER = "#1A4F73";
// The banner's "ЗАКРЫТАЯ БЕТА" badge background.
constexpr const char* BETA_BADGE_BACKGROUND = "#FFD24A";

QString css(const char* palette_colour) { return color(palette_colour).name(QColor::HexRgb).toUpper(); }

// A colour with an alpha, as a QSS rgba() term.
QString rgba(const char* palette_colour, int alpha) {
    const QColor c = color(palette_colour);
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel* text_label(const QString& text, const QString& style, QWidget* parent, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    l->setStyleSheet("background: transparent; " + style);
    return l;
}

QString host_of(const std::string& url) { return QUrl(qstr(url)).host().toLower(); }

void connect_click(QPushButton* button, std::function<void()> handler) {
    QObject::connect(button, &QPushButton::clicked, button, [handler = std::move(handler)] {
        if (handler) handler();
    });
}

// The clickable box of a status chip: rounded, a hover shade, a ripple that
// spreads from the press point, and the handler on a click released inside.
class ClickableFrame : public QFrame {
public:
    ClickableFrame(std::function<void()> on_click, QWidget* parent)
        : QFrame(parent), on_click_(std::move(on_click)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        ripple_.setStartValue(0.0);
        ripple_.setEndValue(1.0);
        ripple_.setDuration(420);
        ripple_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&ripple_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        QObject::connect(&ripple_, &QVariantAnimation::finished, this, [this] { update(); });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
        pressed_ = true;
        ripple_centre_ = e->position();
        ripple_.stop();
        ripple_.start();
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(e);
        const bool inside = rect().contains(e->position().toPoint());
        const bool was_pressed = pressed_;
        pressed_ = false;
        e->accept();
        if (was_pressed && inside && on_click_) on_click_();
    }
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        if (ripple_.state() != QAbstractAnimation::Running) return;
        const double t = ripple_.currentValue().toDouble();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        QColor c = color(eco::BRAND_PRIMARY);
        c.setAlphaF(0.18 * (1.0 - t));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const double reach = std::hypot(width(), height());
        p.drawEllipse(ripple_centre_, reach * t, reach * t);
    }

private:
    std::function<void()> on_click_;
    QVariantAnimation ripple_;
    QPointF ripple_centre_;
    bool pressed_ = false;
};

QString chip_value_style(const QColor& colour) {
    return QString("background: transparent; color: %1; font-weight: 600;").arg(colour.name(QColor::HexRgb).toUpper());
}

// A header text button: light text on a transparent ground that turns the
// hover shade under the mouse and while pressed.
QPushButton* header_text_button(const QString& text, const QString& tooltip, const char* name, QWidget* parent) {
    auto* b = text_button(text, color(eco::TEXT_ON_DARK), parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 6px;"
                             " padding: 6px 12px; font-size: 13px; font-weight: 500; }"
                             "QPushButton:hover, QPushButton:pressed { background: %2; }")
                         .arg(css(eco::TEXT_ON_DARK), HEADER_BUTTON_HOVER));
    return b;
}

QWidget* make_logo(QWidget* parent) {
    const QString path = resource_path("assets/logo.png");
    QPixmap pixmap;
    if (QFileInfo(path).isFile()) pixmap.load(path);
    if (!pixmap.isNull()) {
        auto* logo = new QLabel(parent);
        logo->setObjectName("logo");
        logo->setFixedSize(40, 40);
        logo->setAlignment(Qt::AlignCenter);
        logo->setStyleSheet("background: transparent;");
        logo->setPixmap(pixmap.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return logo;
    }
    auto* tile = new QLabel("TS", parent);
    tile->setObjectName("logo_tile");
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QString("background: %1; color: %2; border-radius: 8px; font-size: 16px; font-weight: 700;")
                            .arg(css(eco::SURFACE_CARD), css(eco::BRAND_ACCENT)));
    return tile;
}

}  // namespace

// ---- small helpers -------------------------------------------------------------

QString format_count(long long n) {
    const bool negative = n < 0;
    // The magnitude as unsigned, so the most negative value has one too.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    const QString digits = QString::number(magnitude);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QChar(0x00A0);
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

QString resource_path(const QString& rel) {
    const QStringList bases = {QCoreApplication::applicationDirPath(), QDir::currentPath()};
    for (const QString& base : bases) {
        if (base.isEmpty() || !QDir(base).exists()) continue;
        const QString candidate = QDir(base).filePath(rel);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return rel;
}

std::function<void()> open_url(const QString& url) {
    return [url] {
        QString error;
        if (desktop().open_url(url, &error)) return;
        std::cout << "[UI] Не удалось открыть " << url.toStdString() << ": " << error.toStdString() << std::endl;
    };
}

// ---- status chips ----------------------------------------------------------------

StatusChip make_clickable_status_chip(const QString& icon, const QString& label, const QString& value,
                                      const QColor& value_colour, std::function<void()> on_click,
                                      const QString& tooltip, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("chip_row");
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon_text = text_label(icon, "font-size: 14px;", row, "chip_icon");
    auto* label_text = text_label(label, QString("color: %1; font-size: 13px;").arg(css(eco::TEXT_SECONDARY)), row,
                                  "chip_label");
    auto* value_text = new QLabel(value, row);
    value_text->setObjectName("chip_value");
    value_text->setStyleSheet(chip_value_style(value_colour) + " font-size: 13px;");
    for (QLabel* l : {icon_text, label_text, value_text}) {
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l, 0, Qt::AlignVCenter);
    }
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    if (!on_click) {
        row->setObjectName("status_chip");
        return {row, value_text};
    }

    auto* box = new ClickableFrame(std::move(on_click), parent);
    box->setObjectName("status_chip");
    box->setToolTip(tooltip.isEmpty() ? QStringLiteral("Нажмите для настройки") : tooltip);
    box->setStyleSheet(QString("QFrame#status_chip { background: transparent; border-radius: 8px; }"
                               "QFrame#status_chip:hover { background: %1; }")
                           .arg(rgba(eco::BORDER_MEDIUM, 110)));
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(10, 4, 10, 4);
    box_layout->addWidget(row);
    row->setParent(box);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return {box, value_text};
}

void set_chip_value(const StatusChip& chip, const QString& text, const QColor& colour) {
    if (!chip.value) return;
    chip.value->setText(text);
    chip.value->setStyleSheet(chip_value_style(colour) + " font-size: 13px;");
}

// ---- header ------------------------------------------------------------------------

QWidget* build_header(std::function<void()> on_tools, std::function<void()> on_support,
                      std::function<void()> on_settings, QWidget* parent) {
    const auto& d = eco::deployment();
    auto* header = new QFrame(parent);
    header->setObjectName("header");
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
    title_row->addWidget(text_label(qstr(eco::PRODUCT_NAME),
                                    QString("color: %1; font-size: 20px; font-weight: 700;").arg(css(eco::TEXT_ON_DARK)),
                                    header, "product_name"),
                         0, Qt::AlignVCenter);
    auto* version = new QLabel(qstr(eco::PRODUCT_VERSION), header);
    version->setObjectName("version");
    version->setFixedHeight(18);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QString("background: %1; color: %2; border-radius: 9px; padding: 0px 8px;"
                                   " font-size: 11px; font-weight: 700;")
                               .arg(css(eco::BRAND_ACCENT), css(eco::BRAND_ACCENT_TEXT)));
    title_row->addWidget(version, 0, Qt::AlignVCenter);
    title_row->addStretch();
    column->addLayout(title_row);
    auto* site = text_button("by " + qstr(d.VENDOR_SITE_NAME), color(eco::BRAND_ACCENT), header);
    site->setObjectName("vendor_link");
    site->setToolTip("Открыть " + host_of(d.TESSARIN_URL));
    site->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 0px;"
                                " font-size: 12px; text-align: left; }"
                                "QPushButton:hover { text-decoration: underline; }")
                            .arg(css(eco::BRAND_ACCENT)));
    connect_click(site, open_url(qstr(d.TESSARIN_URL)));
    column->addWidget(site, 0, Qt::AlignLeft);
    row->addLayout(column);
    row->addStretch();

    // Right block.
    auto* channel = header_text_button("📢 Канал", "Telegram-канал Tessarin", "channel_button", header);
    connect_click(channel, open_url(qstr(d.TELEGRAM_CHANNEL)));
    auto* tools = header_text_button("🧰 Инструменты", "Другие инструменты Tessarin", "tools_button", header);
    connect_click(tools, std::move(on_tools));
    auto* support = header_text_button("💬 Поддержка", "Связаться с разработчиком", "support_button", header);
    connect_click(support, std::move(on_support));
    auto* settings = new QPushButton("settings", header);
    settings->setObjectName("settings_button");
    settings->setToolTip("Настройки");
    settings->setAccessibleName("Настройки");
    settings->setCursor(Qt::PointingHandCursor);
    settings->setFixedSize(36, 36);
    settings->setFont(icon_font(22));
    settings->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 18px;"
                                    " font-family: 'Material Icons'; font-size: 22px; }"
                                    "QPushButton:hover { background: %2; }"
                                    "QPushButton:pressed { background: %3; }")
                                .arg(css(eco::TEXT_ON_DARK), rgba(eco::TEXT_ON_DARK, 24), rgba(eco::TEXT_ON_DARK, 48)));
    connect_click(settings, std::move(on_settings));
    for (QPushButton* b : {channel, tools, support, settings}) row->addWidget(b, 0, Qt::AlignVCenter);
    return header;
}

// ---- status strip ------------------------------------------------------------------

QWidget* build_status_strip(const StatusChip& scanner, const StatusChip& print, const StatusChip& codes,
                            QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setObjectName("status_strip");
    strip->setStyleSheet(QString("QFrame#status_strip { background: %1; border: none; }").arg(css(eco::SURFACE_STATUS)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(12);
    for (const StatusChip* chip : {&scanner, &print, &codes}) {
        if (!chip->control) continue;
        chip->control->setParent(strip);
        row->addWidget(chip->control, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    return strip;
}

// ---- banner ------------------------------------------------------------------------

QWidget* build_banner_slot(QWidget* parent) {
    const auto& d = eco::deployment();
    auto* slot = new QWidget(parent);
    slot->setObjectName("banner_slot");
    auto* slot_layout = new QVBoxLayout(slot);
    slot_layout->setContentsMargins(16, 12, 16, 0);

    auto* banner = new QFrame(slot);
    banner->setObjectName("banner");
    banner->setStyleSheet(QString("QFrame#banner { border: none; border-radius: 12px;"
                                  " background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 %1, stop: 1 %2); }")
                              .arg(css(eco::BANNER_GRADIENT_FROM), css(eco::BANNER_GRADIENT_TO)));
    slot_layout->addWidget(banner);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(16);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* badge_row = new QHBoxLayout;
    badge_row->setSpacing(8);
    auto* badge = new QLabel("ЗАКРЫТАЯ БЕТА", banner);
    badge->setObjectName("beta_badge");
    badge->setStyleSheet(QString("background: %1; color: %2; border-radius: 4px; padding: 1px 6px;"
                                 " font-size: 10px; font-weight: 700;")
                             .arg(BETA_BADGE_BACKGROUND, css(eco::BRAND_PRIMARY)));
    badge_row->addWidget(badge, 0, Qt::AlignVCenter);
    badge_row->addWidget(text_label("Часть экосистемы " + qstr(d.VENDOR_SITE_NAME),
                                    QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_ON_DARK_MUTED)), banner,
                                    "banner_ecosystem"),
                         0, Qt::AlignVCenter);
    badge_row->addStretch();
    column->addLayout(badge_row);
    column->addWidget(text_label("🌐  Международный AI-помощник по маркировке нового поколения",
                                 QString("color: %1; font-size: 15px; font-weight: 700;").arg(css(eco::TEXT_ON_DARK)),
                                 banner, "banner_title"));
    auto* text = text_label("Получите ранний доступ к флагману экосистемы — уникальному инструменту, "
                            "который меняет правила работы с маркировкой.",
                            QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_ON_DARK_MUTED)), banner,
                            "banner_text");
    text->setWordWrap(true);
    column->addWidget(text);
    row->addLayout(column, 1);

    auto* apply = filled_button("Подать заявку →", QString(), color(eco::SURFACE_CARD), color(eco::BRAND_PRIMARY), 8, 40,
                                banner);
    apply->setObjectName("signup_button");
    apply->setFlat(true);
    apply->setToolTip("Зарегистрироваться в закрытом бета-тестировании на " + host_of(d.APP_PORTAL_URL));
    connect_click(apply, open_url(qstr(d.APP_SIGNUP_URL)));
    row->addWidget(apply, 0, Qt::AlignVCenter);
    return slot;
}

// ---- footer ------------------------------------------------------------------------

QWidget* build_footer(QWidget* parent) {
    const auto& d = eco::deployment();
    auto* footer = new QFrame(parent);
    footer->setObjectName("footer");
    footer->setStyleSheet(QString("QFrame#footer { background: %1; border: none; }").arg(css(eco::SURFACE_FOOTER)));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(4);

    const QString muted = QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_ON_DARK_MUTED));
    auto link = [footer](const QString& text, const char* colour, bool semi_bold, const char* name,
                         const std::string& url) {
        auto* b = text_button(text, color(colour), footer);
        b->setObjectName(name);
        b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 2px 4px;"
                                 " font-size: 12px; font-weight: %2; }"
                                 "QPushButton:hover { text-decoration: underline; }")
                             .arg(css(colour))
                             .arg(semi_bold ? 600 : 400));
        connect_click(b, open_url(qstr(url)));
        return b;
    };

    row->addStretch();
    row->addWidget(text_label("Часть экосистемы", muted, footer, "footer_text"));
    row->addWidget(link(qstr(d.VENDOR_SITE_NAME), eco::BRAND_ACCENT, true, "footer_site", d.TESSARIN_URL));
    row->addWidget(text_label("·", muted, footer, "footer_dot"));
    row->addWidget(link(qstr(d.TELEGRAM_CHANNEL_HANDLE), eco::TEXT_ON_DARK, false, "footer_channel", d.TELEGRAM_CHANNEL));
    row->addWidget(text_label("·", muted, footer, "footer_dot"));
    row->addWidget(link(qstr(d.SUPPORT_CONTACT_HANDLE), eco::TEXT_ON_DARK, false, "footer_support", d.SUPPORT_CONTACT));
    row->addStretch();
    return footer;
}

// ---- tools dialog --------------------------------------------------------------------

namespace {

QWidget* make_tool_card(const eco::Tool& tool, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName("tool_card");
    card->setStyleSheet(QString("QFrame#tool_card { background: %1; border-radius: 10px; }").arg(css(eco::SURFACE_ELEVATED)));
    card->setFixedHeight(68);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(12);

    const QString icon = tool.icon.empty() ? QStringLiteral("🛠") : qstr(tool.icon);
    row->addWidget(text_label(icon, "font-size: 28px;", card, "tool_icon"), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch();
    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(8);
    name_row->addWidget(text_label(qstr(tool.name),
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
    column->addWidget(text_label(qstr(tool.description),
                                 QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_SECONDARY)), card,
                                 "tool_description"));
    column->addStretch();
    row->addLayout(column, 1);

    auto* open = new QPushButton("open_in_new", card);
    open->setObjectName("tool_open");
    open->setToolTip("Открыть");
    open->setAccessibleName("Открыть");
    open->setCursor(Qt::PointingHandCursor);
    open->setFixedSize(36, 36);
    open->setFont(icon_font(20));
    open->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 18px;"
                                " font-family: 'Material Icons'; font-size: 20px; }"
                                "QPushButton:hover { background: %2; }"
                                "QPushButton:pressed { background: %3; }")
                            .arg(css(eco::BRAND_PRIMARY), rgba(eco::BRAND_PRIMARY, 20), rgba(eco::BRAND_PRIMARY, 40)));
    connect_click(open, open_url(qstr(tool.url)));
    row->addWidget(open, 0, Qt::AlignVCenter);
    return card;
}

}  // namespace

QDialog* make_tools_dialog(QWidget* window, const std::vector<eco::Tool>& tools) {
    const auto& d = eco::deployment();
    const QString title = "Другие инструменты " + qstr(d.VENDOR_SITE_NAME);

    auto* dialog = new QDialog(window);
    dialog->setObjectName("tools_dialog");
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(QString("QDialog#tools_dialog { background: %1; }").arg(css(eco::SURFACE_CARD)));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(10);
    auto* icon = icon_label("handyman", color(eco::BRAND_PRIMARY), 24, dialog);
    icon->setObjectName("tools_title_icon");
    title_row->addWidget(icon, 0, Qt::AlignVCenter);
    title_row->addWidget(text_label(title,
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
    for (const eco::Tool& tool : tools) rows->addWidget(make_tool_card(tool, list));
    int row_count = static_cast<int>(tools.size());
    if (tools.size() <= 1) {
        auto* placeholder = text_label("Скоро здесь появятся другие инструменты " + qstr(d.VENDOR_SITE_NAME),
                                       QString("color: %1; font-size: 12px; font-style: italic;").arg(css(eco::TEXT_MUTED)),
                                       list, "tools_placeholder");
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setWordWrap(true);
        placeholder->setMinimumHeight(40);
        rows->addWidget(placeholder);
        ++row_count;
    }
    rows->addStretch();

    auto* content = new QScrollArea(dialog);
    content->setObjectName("tools_content");
    content->setFrameShape(QFrame::NoFrame);
    content->setWidgetResizable(true);
    content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setStyleSheet("QScrollArea#tools_content { background: transparent; }");
    content->viewport()->setAutoFillBackground(false);
    content->setWidget(list);
    content->setFixedSize(500, std::min(80 + 80 * row_count, 480));
    layout->addWidget(content);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* close = text_button("Закрыть", color(eco::BRAND_PRIMARY), dialog);
    close->setObjectName("tools_close");
    close->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 6px;"
                                 " padding: 6px 14px; font-size: 13px; font-weight: 600; }"
                                 "QPushButton:hover { background: %2; }")
                             .arg(css(eco::BRAND_PRIMARY), rgba(eco::BRAND_PRIMARY, 20)));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    actions->addWidget(close);
    layout->addLayout(actions);
    return dialog;
}

void show_tools_dialog(QWidget* window) {
    QDialog* dialog = make_tools_dialog(window, eco::tools());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace orvalis::ui
