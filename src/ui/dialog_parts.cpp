/*
 * Builds the common pieces of dialogs and keeps a dialog within its screen. dialog_column makes an
 * outer layout that holds a scroll area, and returns the column inside that area for the caller to
 * fill. fit_to_screen attaches a ScreenFit event filter, which recomputes the scroll area's size
 * when the dialog is shown or changes screen, or when the body's layout changes. The outer layout
 * then resizes the dialog around it. add_close_action recognises such a dialog through dialog_body
 * and puts its row in the outer layout instead of the body.
 */
#include "ui/dialog_parts.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// Object name by which dialog_body finds the body again; the style sheet in dialog_column selects
// on it too, so the places have to agree.
constexpr const char* BODY_NAME = "dialog_body";

// Refits a dialog's scrolling body whenever the dialog is shown or the body's
// layout changes.
class ScreenFit : public QObject {
public:
    // The scroll area must already hold its widget, because body_ is read from it here and used at
    // once. The dialog becomes the parent, so the filter lives as long as the dialog does.
    ScreenFit(QDialog* dialog, QScrollArea* scroll, bool fit_width, int wanted_height)
        : QObject(dialog),
          dialog_(dialog),
          scroll_(scroll),
          body_(scroll->widget()),
          fit_width_(fit_width),
          wanted_height_(wanted_height) {
        dialog->installEventFilter(this);
        body_->installEventFilter(this);
        fit();
    }

    // Only the pointers are compared here: the filter also sees the events of
    // a dialog whose parts are being destroyed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((watched == dialog_ && (type == QEvent::Show || type == QEvent::ScreenChangeInternal)) ||
            (watched == body_ && type == QEvent::LayoutRequest))
            fit();
        // The events are observed, not consumed: returning true would keep the dialog from
        // handling its own show and the body from laying itself out.
        return false;
    }

private:
    // Sets the scroll area's size from the body's wish and the room left on the screen. With a
    // room of 728, 78 taken by the rest and a body wanting 900, the area becomes 650 high and
    // scrolls; a body wanting 400 gets 400.
    void fit() {
        QWidget* body = body_;
        const int width = fit_width_ ? body->sizeHint().width() : body->width();
        // A caller's height comes first, then the height for the width when the body holds wrapped
        // text, whose height depends on it. The -1 of a body without such a dependence falls
        // through to the plain size hint below.
        int wanted = wanted_height_ > 0 ? wanted_height_ : body->hasHeightForWidth() ? body->heightForWidth(width) : -1;
        if (wanted <= 0) wanted = body->sizeHint().height();
        // Everything of the dialog but the body: margins, the other rows, the gaps.
        int others = 0;
        if (QLayout* outer = dialog_->layout()) {
            const QMargins m = outer->contentsMargins();
            others = m.top() + m.bottom();
            for (int i = 0; i < outer->count(); ++i) {
                QLayoutItem* item = outer->itemAt(i);
                // The body is left out because its height is the unknown here, and empty items
                // take no room.
                if (item->widget() == scroll_ || item->isEmpty()) continue;
                // One gap is counted per other item, which is right because the body itself makes
                // up the extra one: two other rows and the body have two gaps. A layout may report
                // a negative spacing, hence the floor of 0.
                others += item->sizeHint().height() + std::max(0, outer->spacing());
            }
        }
        // The floor of 80 keeps a usable strip of the body on a very small screen, even when the
        // difference is negative.
        const int height = std::max(80, std::min(wanted, screen_room(dialog_).height() - others));
        scroll_->setFixedHeight(height);
        // The vertical scroll bar takes its width from the viewport. Horizontal scrolling is off
        // in dialog_column, so without the extra width the bar would cover or squeeze the right
        // edge of the body.
        if (fit_width_)
            scroll_->setFixedWidth(width + (wanted > height ? scroll_->verticalScrollBar()->sizeHint().width() : 0));
    }

    QDialog* dialog_;
    QScrollArea* scroll_;
    QWidget* body_;
    bool fit_width_;
    int wanted_height_;
};

}  // namespace

QSize screen_room(const QWidget* widget) {
    // A null widget, or one without a screen, falls back to the primary screen.
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the room is Qt's largest widget size, which in effect sets no limit.
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QRect area = screen->availableGeometry();
    return {area.width(), area.height() - TITLE_BAR_ROOM};
}

void fit_to_screen(QDialog* dialog, QScrollArea* scroll, bool fit_width, int wanted_height) {
    // Not a leak: the object makes itself a child of the dialog, which deletes it.
    new ScreenFit(dialog, scroll, fit_width, wanted_height);
}

QBoxLayout* dialog_column(QDialog* dialog, const char* name, const QString& window_title) {
    dialog->setObjectName(name);
    dialog->setWindowTitle(window_title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(QString("QDialog#%1 { background: %2; }").arg(name, css(eco::SURFACE_CARD)));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    // The dialog takes the layout's size hint as its fixed size, so a new fixed size on the scroll
    // area is enough to resize the dialog.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName("dialog_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QString("QScrollArea#dialog_scroll, QWidget#%1 { background: transparent; }").arg(BODY_NAME));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setObjectName(BODY_NAME);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Comes after setWidget, since ScreenFit reads the body from the scroll area. The column is
    // still empty at this point; the rows added later cause layout requests on the body, which
    // refit it.
    fit_to_screen(dialog, scroll, true);
    return column;
}

// Returns null for a dialog that has no such body. The cast holds because dialog_column gives the
// body a QVBoxLayout.
QBoxLayout* dialog_body(QDialog* dialog) {
    auto* body = dialog->findChild<QWidget*>(BODY_NAME);
    return body ? static_cast<QBoxLayout*>(body->layout()) : nullptr;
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
    // The caption is a separate label, so the drop-down needs it as its own name for screen
    // readers.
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
    // Starts hidden, as it has no text yet; show_status shows and hides it from then on.
    box->hide();
    return box;
}

void show_status(QLabel* box, const QString& text, const QColor& colour) {
    box->setText(text);
    box->setStyleSheet(QString("QLabel { background: %1; color: %2; border-radius: 6px; padding: 8px 10px;"
                               " font-size: 12px; }")
                           .arg(css(eco::SURFACE_ELEVATED), colour.name(QColor::HexRgb).toUpper()));
    // An empty text hides the box, so passing one is the way to clear an earlier message.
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
    // Goes through close() and thus the close event, so that WA_DeleteOnClose takes effect where
    // it is set.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    row->addWidget(close);
    // A dialog_column dialog: under its scrolling body, always in sight.
    if (column == dialog_body(dialog)) column = static_cast<QBoxLayout*>(dialog->layout());
    column->addLayout(row);
}

}  // namespace orvalis::ui
