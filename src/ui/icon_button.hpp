// A push button that shows a Material icon beside its label.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

class QLabel;

namespace orvalis::ui {

// A button showing a Material icon beside its label; the label is changed
// through set_label (the stop button's "Остановить" / "Останавливаю…").
class IconButton : public QPushButton {
    Q_OBJECT
public:
    IconButton(const QString& label, const QString& icon, const QColor& text_colour, QWidget* parent = nullptr);
    QString label() const;
public slots:
    void set_label(const QString& label);

private:
    QLabel* label_;
};

}  // namespace orvalis::ui
