// The dialog of the vendor's other tools: one card per tool with its icon,
// name, description and an "open" button, and a placeholder while the list is
// short. Window-modal; opening a tool is a signal the window carries out.
#pragma once

#include <QDialog>
#include <vector>

#include "ecosystem/ecosystem.hpp"

namespace orvalis::ui {

class ToolsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ToolsDialog(const std::vector<ecosystem::Tool>& tools, QWidget* parent = nullptr);

signals:
    void openRequested(const QString& url);
};

}  // namespace orvalis::ui
