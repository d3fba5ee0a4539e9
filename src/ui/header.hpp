// The header: logo, product name with its version, the vendor's link, and the
// buttons "📢 Канал", "🧰 Инструменты", "💬 Поддержка" and settings.
#pragma once

#include <QFrame>

namespace orvalis::ui {

class Desktop;

class Header : public QFrame {
    Q_OBJECT
public:
    // The vendor's link and the channel open through `desktop`; the other
    // buttons are signals for the window.
    explicit Header(Desktop& desktop, QWidget* parent = nullptr);

signals:
    void toolsRequested();
    void supportRequested();
    void settingsRequested();

private:
    Desktop& desktop_;
};

}  // namespace orvalis::ui
