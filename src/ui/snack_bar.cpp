#include "ui/snack_bar.hpp"

#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "ui/style.hpp"

namespace orvalis::ui {

void show_snack_bar(QWidget& window, const QString& text, const QColor& background, int duration_ms) {
    auto* label = new QLabel(text, &window);
    label->setObjectName("snack");
    label->setStyleSheet(QString("background: %1; color: %2; padding: 10px 16px; border-radius: 6px;")
                             .arg(background.name(), shade::WHITE));
    label->adjustSize();
    const int widest = std::max(200, window.width() - 80);
    if (label->width() > widest) {
        label->setWordWrap(true);
        label->resize(widest, label->heightForWidth(widest));
    }
    label->move((window.width() - label->width()) / 2, window.height() - label->height() - 60);
    label->show();
    label->raise();
    QTimer::singleShot(duration_ms, label, &QObject::deleteLater);
}

}  // namespace orvalis::ui
