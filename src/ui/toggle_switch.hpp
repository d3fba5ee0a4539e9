// An on/off switch: a rounded track with a round knob, and its label to the
// right. Checkable like any button (toggled, setChecked); `active` colours
// the track while it is on, also when the switch is disabled, so a switch
// that is locked on still reads as on.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orvalis::ui {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    ToggleSwitch(const QString& label, const QColor& active, const QColor& label_colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor active_;
    QColor label_colour_;
};

}  // namespace orvalis::ui
