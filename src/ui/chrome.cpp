/*
 * Builds the fixed widgets around the work area and returns each as one finished widget tree,
 * wired to its actions. Links from the banner and the footer go through the local open_url, which
 * passes them to the Desktop and logs a refusal. The click handlers hold a reference to that
 * Desktop, so it must outlive the widgets. The banner alone keeps something between runs: its
 * folded flag is read from the state store while it is built and written back at each toggle.
 */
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

#include "common/diagnostics.hpp"
#include "state/state.hpp"
#include "ui/desktop.hpp"
#include "ui/icon_button.hpp"
#include "ui/status_chip.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {

namespace eco = orvalis::ecosystem;

namespace {


}  // namespace

// ---- small helpers -------------------------------------------------------------

QString format_count(long long n) { return QString::fromStdString(common::number(n)); }

QString count_text(long long n, const common::Forms& forms) { return QString::fromStdString(common::count(n, forms)); }

QString resource_path(const QString& rel) {
    // The program's built-in resources come first: they travel with it.
    const QStringList bases = {":/orvalis", QCoreApplication::applicationDirPath(), QDir::currentPath()};
    for (const QString& base : bases) {
        // An empty base is skipped because QDir takes an empty path for the current folder, which
        // would be searched out of turn.
        if (base.isEmpty() || !QDir(base).exists()) continue;
        const QString candidate = QDir(base).filePath(rel);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    // Nothing was found, and the result does not say so: a caller that needs to know has to check
    // that the file exists.
    return rel;
}

void open_url(Desktop& desktop, const QString& url) {
    QString error;
    if (desktop.open_url(url, &error)) return;
    common::diag(common::Tag::Ui, "Не удалось открыть " + url.toStdString() + ": " + error.toStdString());
}

// ---- status strip ------------------------------------------------------------------

QWidget* build_status_strip(StatusChip* scanner, StatusChip* print, StatusChip* codes, QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setObjectName("status_strip");
    // The selector names this one frame; a bare rule would be inherited by the chips inside and
    // repaint them too.
    strip->setStyleSheet(QString("QFrame#status_strip { background: %1; border: none; }").arg(css(eco::SURFACE_STATUS)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 4, 16, 4);
    row->setSpacing(12);
    for (StatusChip* chip : {scanner, print, codes}) {
        // A null chip is left out and the others close up, keeping their order.
        if (!chip) continue;
        // From here the strip owns the chip and deletes it with itself.
        chip->setParent(strip);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    return strip;
}

// ---- banner ------------------------------------------------------------------------

QWidget* build_banner_slot(Desktop& desktop, QWidget* parent) {
    const auto& d = eco::deployment();
    // The outer margins belong to the slot, since the banner's own layout margins lie inside its
    // coloured background.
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
    // This row stays visible when the banner is folded, which is why the fold button has to sit in
    // it and not beside the title.
    auto* badge_row = new QHBoxLayout;
    badge_row->setSpacing(8);
    auto* badge = new QLabel("ЗАКРЫТАЯ БЕТА", banner);
    badge->setObjectName("beta_badge");
    badge->setStyleSheet(QString("background: %1; color: %2; border-radius: 4px; padding: 1px 6px;"
                                 " font-size: 10px; font-weight: 700;")
                             .arg(shade::BETA_BADGE, css(eco::BRAND_PRIMARY)));
    badge_row->addWidget(badge, 0, Qt::AlignVCenter);
    badge_row->addWidget(styled_label("Часть экосистемы " + qstr(d.VENDOR_SITE_NAME),
                                    QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_ON_DARK_MUTED)), banner,
                                    "banner_ecosystem"),
                         0, Qt::AlignVCenter);
    badge_row->addStretch();
    // Folded, the banner keeps one line; the choice is kept for the next start.
    auto* fold = text_button(QString(), color(eco::TEXT_ON_DARK_MUTED), banner);
    fold->setObjectName("banner_toggle");
    // Checked means folded, so the button's own state is the banner's state and toggled carries
    // the new value.
    fold->setCheckable(true);
    fold->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 0 4px;"
                                " font-size: 12px; }"
                                "QPushButton:hover { color: %2; }")
                            .arg(css(eco::TEXT_ON_DARK_MUTED), css(eco::TEXT_ON_DARK)));
    badge_row->addWidget(fold, 0, Qt::AlignVCenter);
    column->addLayout(badge_row);
    auto* title = styled_label("🌐  Международный AI-помощник по маркировке нового поколения",
                               QString("color: %1; font-size: 15px; font-weight: 700;").arg(css(eco::TEXT_ON_DARK)),
                               banner, "banner_title");
    title->setWordWrap(true);  // whole on a narrow window, on two lines
    column->addWidget(title);
    auto* text = styled_label("Получите ранний доступ к флагману экосистемы — уникальному инструменту, "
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
    // The address is copied into the handler, while desktop is held by reference. With apply as
    // the context object the connection ends when the button is destroyed.
    QObject::connect(apply, &QPushButton::clicked, apply, [&desktop, url = qstr(d.APP_SIGNUP_URL)] { open_url(desktop, url); });
    row->addWidget(apply, 0, Qt::AlignVCenter);

    // Captures the widget pointers by value, because a copy of this lambda lives on in the toggled
    // handler after the function has returned. The button's text names what the next click does,
    // not the present state.
    const auto show_folded = [title, text, apply, fold](bool folded) {
        for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(text), static_cast<QWidget*>(apply)})
            w->setVisible(!folded);
        fold->setText(folded ? "Развернуть ▾" : "Свернуть ▴");
        fold->setToolTip(folded ? "Показать баннер целиком" : "Свернуть баннер в одну строку");
    };
    bool folded = false;
    try {
        const state::Json stored = state::get(BANNER_FOLDED_KEY, false);
        // A stored value that is not a boolean counts as unfolded, so get<bool> is not called on a
        // wrong type.
        folded = stored.is_boolean() && stored.get<bool>();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось прочитать вид баннера: ") + e.what());
    }
    // Set before toggled is connected, so restoring the choice does not write it back to the
    // store.
    fold->setChecked(folded);
    // Called by hand, since nothing here listens to toggled yet, and setChecked(false) on an
    // unchecked button would emit nothing anyway.
    show_folded(folded);
    QObject::connect(fold, &QPushButton::toggled, fold, [show_folded](bool now_folded) {
        show_folded(now_folded);
        // The banner has already changed, so a failed save costs only the memory of the choice.
        // The exception is caught here because it must not pass through Qt's signal delivery.
        try {
            state::set(BANNER_FOLDED_KEY, now_folded);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Warn, std::string("Не удалось сохранить вид баннера: ") + e.what());
        }
    });
    return slot;
}

// ---- footer ------------------------------------------------------------------------

QWidget* build_footer(Desktop& desktop, QWidget* parent) {
    const auto& d = eco::deployment();
    auto* footer = new QFrame(parent);
    footer->setObjectName("footer");
    footer->setStyleSheet(QString("QFrame#footer { background: %1; border: none; }").arg(css(eco::SURFACE_FOOTER)));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(4);

    const QString muted = QString("color: %1; font-size: 12px;").arg(css(eco::TEXT_ON_DARK_MUTED));
    // Makes one link button. The click handler outlives this lambda, yet its desktop reference
    // still holds because it refers to the caller's object; url is copied, as the parameter is
    // itself only a reference.
    auto link = [footer, &desktop](const QString& text, const char* colour, bool semi_bold, const char* name,
                         const std::string& url) {
        auto* b = text_button(text, color(colour), footer);
        b->setObjectName(name);
        b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 2px 4px;"
                                 " font-size: 12px; font-weight: %2; }"
                                 "QPushButton:hover { text-decoration: underline; }")
                             .arg(css(colour))
                             .arg(semi_bold ? 600 : 400));
        QObject::connect(b, &QPushButton::clicked, b, [&desktop, url = qstr(url)] { open_url(desktop, url); });
        return b;
    };

    // This stretch and the one at the end share the spare width equally, which centres the line.
    row->addStretch();
    row->addWidget(styled_label("Часть экосистемы", muted, footer, "footer_text"));
    row->addWidget(link(qstr(d.VENDOR_SITE_NAME), eco::BRAND_ACCENT, true, "footer_site", d.TESSARIN_URL));
    row->addWidget(styled_label("·", muted, footer, "footer_dot"));
    row->addWidget(link(qstr(d.TELEGRAM_CHANNEL_HANDLE), eco::TEXT_ON_DARK, false, "footer_channel", d.TELEGRAM_CHANNEL));
    row->addWidget(styled_label("·", muted, footer, "footer_dot"));
    row->addWidget(link(qstr(d.SUPPORT_CONTACT_HANDLE), eco::TEXT_ON_DARK, false, "footer_support", d.SUPPORT_CONTACT));
    row->addStretch();
    return footer;
}

}  // namespace orvalis::ui
