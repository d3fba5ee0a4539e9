// A switch with its label: a rounded track with a knob that slides to the
// right and takes the active colour when on. Checkable; toggled() as usual.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orvalis::ui {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    ToggleSwitch(const QString& label, const QColor& active, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor active_;
};

}  // namespace orvalis::ui
