/*
 * Builds a notice as a child of the window, fits it to its text within a width limit, centres it
 * near the bottom edge and returns at once. The caller gets no handle: the bar deletes itself when
 * the time is up or after its button is clicked, whichever comes first.
 */
#include "ui/snack_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "ui/style.hpp"

namespace orvalis::ui {

void show_snack_bar(QWidget& window, const QString& text, const QColor& background, int duration_ms,
                    const QString& action, std::function<void()> on_action) {
    auto* bar = new QFrame(&window);
    bar->setObjectName("snack_bar");
    bar->setStyleSheet(QString("QFrame#snack_bar { background: %1; border-radius: 6px; }").arg(background.name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, action.isEmpty() ? 16 : 8, 10);
    row->setSpacing(12);
    auto* label = new QLabel(text, bar);
    label->setObjectName("snack");
    label->setStyleSheet(QString("background: transparent; color: %1;").arg(shade::WHITE));
    row->addWidget(label, 1);
    if (!action.isEmpty()) {
        auto* button = new QPushButton(action, bar);
        button->setObjectName("snack_action");
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                      " border-radius: 4px; padding: 4px 10px; font-weight: 600; }")
                                  .arg(shade::WHITE));
        // The handler is copied into the lambda because the click comes after this function has
        // returned. An empty one just closes the bar.
        QObject::connect(button, &QPushButton::clicked, bar, [bar, on_action] {
            if (on_action) on_action();
            bar->deleteLater();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    bar->adjustSize();
    // A window 600 wide allows 520; one 250 wide still gets the minimum of 200.
    const int widest = std::max(200, window.width() - 80);
    if (bar->width() > widest) {
        label->setWordWrap(true);
        bar->resize(widest, bar->heightForWidth(widest) > 0 ? bar->heightForWidth(widest) : bar->sizeHint().height());
    }
    bar->move((window.width() - bar->width()) / 2, window.height() - bar->height() - 60);
    bar->show();
    bar->raise();
    // With the bar as context, the timer does nothing if a click has already deleted it.
    QTimer::singleShot(duration_ms, bar, &QObject::deleteLater);
}

}  // namespace orvalis::ui
