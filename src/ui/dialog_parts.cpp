#include "ui/dialog_parts.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

QBoxLayout* dialog_column(QDialog* dialog, const char* name, const QString& window_title) {
    dialog->setObjectName(name);
    dialog->setWindowTitle(window_title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(QString("QDialog#%1 { background: %2; }").arg(name, css(eco::SURFACE_CARD)));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);
    return column;
}

void add_dialog_title(QBoxLayout* column, const QString& icon, const QString& title, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (!icon.isEmpty()) {
        auto* i = icon_label(icon, color(eco::BRAND_PRIMARY), 20, parent);
        i->setObjectName("dialog_title_icon");
        row->addWidget(i, 0, Qt::AlignVCenter);
    }
    row->addWidget(styled_label(title,
                                QString("color: %1; font-size: 18px; font-weight: 700;").arg(css(eco::TEXT_PRIMARY)),
                                parent, "dialog_title"),
                   0, Qt::AlignVCenter);
    row->addStretch();
    column->addLayout(row);
}

QLabel* dialog_text(const QString& text, int size, const char* palette_colour, QWidget* parent, bool bold,
                    const char* name) {
    auto* l = styled_label(text,
                           QString("color: %1; font-size: %2px; %3")
                               .arg(css(palette_colour))
                               .arg(size)
                               .arg(bold ? "font-weight: 700;" : ""),
                           parent, name);
    l->setWordWrap(true);
    return l;
}

QWidget* labelled_drop_down(const QString& caption, int width, const char* name, QWidget* parent, QComboBox** box) {
    auto* field = new QWidget(parent);
    auto* v = new QVBoxLayout(field);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    v->addWidget(styled_label(caption, QString("color: %1; font-size: 11px;").arg(css(eco::TEXT_SECONDARY)), field));
    auto* combo = new QComboBox(field);
    combo->setObjectName(name);
    combo->setAccessibleName(caption);
    combo->setFixedWidth(width);
    combo->setMinimumHeight(36);
    combo->setStyleSheet(QString("QComboBox { border: 1px solid %1; border-radius: 6px; padding: 4px 10px;"
                                 " background: %3; color: %4; }"
                                 "QComboBox:focus, QComboBox:on { border: 2px solid %2; }")
                             .arg(css(eco::BORDER_MEDIUM), css(eco::BRAND_ACCENT), css(eco::SURFACE_CARD),
                                  css(eco::TEXT_PRIMARY)));
    v->addWidget(combo);
    *box = combo;
    return field;
}

QLabel* status_box(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName("dialog_status");
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->hide();
    return box;
}

void show_status(QLabel* box, const QString& text, const QColor& colour) {
    box->setText(text);
    box->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 6px; padding: 8px 10px;"
                               " font-size: 12px; }")
                           .arg(css(eco::SURFACE_ELEVATED), colour.name(QColor::HexRgb).toUpper()));
    box->setVisible(!text.isEmpty());
}

void add_close_action(QBoxLayout* column, QDialog* dialog, const char* name, const QString& text) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = text_button(text, color(eco::BRAND_PRIMARY), dialog);
    close->setObjectName(name);
    close->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: 6px;"
                                 " padding: 6px 14px; font-size: 13px; font-weight: 600; }"
                                 "QPushButton:hover { background: %2; }")
                             .arg(css(eco::BRAND_PRIMARY), rgba(eco::BRAND_PRIMARY, 20)));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    row->addWidget(close);
    column->addLayout(row);
}

}  // namespace orvalis::ui
