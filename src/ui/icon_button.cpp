/*
 * Builds push buttons whose icon and text are child labels in a row layout, with the QPushButton's
 * own text left empty. The two factories construct an IconButton, then fix its height and set a
 * style sheet for the button's frame and background. The labels get their colour in the
 * constructor, so hover and disabled rules change only the background, and changeEvent dims the
 * whole button when it is disabled.
 */
#include "ui/icon_button.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/style.hpp"

namespace orvalis::ui {

IconButton::IconButton(const QString& text, const QString& icon, const QColor& fg, QWidget* parent)
    : QPushButton(parent) {
    // The button's own text is empty, so assistive tools need the name from here; set_label keeps
    // it in step.
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(6);
    row->addStretch();
    if (!icon.isEmpty()) {
        auto* i = icon_label(icon, fg, 18, this);
        i->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(i);
    }
    label_ = new QLabel(text, this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(QString("color: %1; background: transparent; font-weight: 600;").arg(fg.name()));
    row->addWidget(label_);
    row->addStretch();
    // Must follow the style sheet, since bold text is wider: 28 is both side margins, 52 adds the
    // 18 icon and 6 spacing.
    setMinimumWidth(label_->sizeHint().width() + (icon.isEmpty() ? 28 : 52));
}

// A disabled button fades, whatever colours its style sheet gives it.
void IconButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    if (isEnabled()) {
        // Qt deletes the installed effect here, so each disabling creates a new one.
        setGraphicsEffect(nullptr);
    } else {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.45);
        setGraphicsEffect(fade);
    }
}

QString IconButton::label() const { return label_->text(); }

void IconButton::set_label(const QString& text) {
    label_->setText(text);
    setAccessibleName(text);
}

IconButton* filled_button(const QString& text, const QString& icon, const QColor& background, const QColor& text_colour,
                           int radius, int height, QWidget* parent) {
    auto* b = new IconButton(text, icon, text_colour, parent);
    b->setFixedHeight(height);
    // For a background of brightness 110, hover gives 100 and disabled 143, before the fade.
    b->setStyleSheet(QString("QPushButton { background: %1; border: none; border-radius: %2px; }"
                             "QPushButton:hover { background: %3; }"
                             "QPushButton:disabled { background: %4; }"
                             "QPushButton:checked { border: 2px solid %5; }")
                         .arg(background.name())
                         .arg(radius)
                         .arg(background.darker(110).name())
                         .arg(background.lighter(130).name())
                         .arg(text_colour.name()));
    return b;
}

IconButton* outlined_button(const QString& text, const QString& icon, const QColor& colour, int radius, int height,
                             QWidget* parent) {
    auto* b = new IconButton(text, icon, colour, parent);
    b->setFixedHeight(height);
    // The hover tint has alpha 24 of 255; HexArgb keeps it, so #336699 becomes #18336699.
    b->setStyleSheet(QString("QPushButton { background: transparent; border: 1.5px solid %1; border-radius: %2px; }"
                             "QPushButton:hover { background: %3; }")
                         .arg(colour.name())
                         .arg(radius)
                         .arg(QColor(colour.red(), colour.green(), colour.blue(), 24).name(QColor::HexArgb)));
    return b;
}

}  // namespace orvalis::ui
