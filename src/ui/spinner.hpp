// A small turning arc: the busy sign beside the progress line.
#pragma once

#include <QTimer>
#include <QWidget>

namespace orvalis::ui {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace orvalis::ui
