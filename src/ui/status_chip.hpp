// A chip of the status strip: icon, label and a value whose text and colour
// its owner changes. A clickable chip is a rounded box with a hover shade, a
// ripple and a tooltip, and emits clicked() on a left click released inside.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QVariantAnimation>

class QLabel;

namespace orvalis::ui {

class StatusChip : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Plain, Clickable };
    // A clickable chip shows `tooltip`, or "Нажмите для настройки" when it is empty.
    StatusChip(const QString& icon, const QString& label, const QString& value, const QColor& value_colour,
               Kind kind = Kind::Plain, const QString& tooltip = {}, QWidget* parent = nullptr);

    QString value() const;

public slots:
    // Changes the value's text and colour (the weight stays semi-bold).
    void set_value(const QString& text, const QColor& colour);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool clickable_;
    QLabel* value_;
    QVariantAnimation ripple_;
    QPointF ripple_centre_;
    bool pressed_ = false;
};

}  // namespace orvalis::ui
