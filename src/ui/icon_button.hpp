// A push button that shows a Material icon beside its label, and the filled
// and outlined buttons of the palette made of it.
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

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* label_;
};

// A filled, flat button: optional Material icon, text, colours, corner radius,
// height; made checkable, it is framed in its text colour while checked.
IconButton* filled_button(const QString& text, const QString& icon, const QColor& background, const QColor& text_colour,
                           int radius, int height, QWidget* parent = nullptr);
// An outlined button: text and a border 1.5 wide in `colour`.
IconButton* outlined_button(const QString& text, const QString& icon, const QColor& colour, int radius, int height,
                             QWidget* parent = nullptr);

}  // namespace orvalis::ui
