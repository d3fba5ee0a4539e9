// Qt's own texts in Russian.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTranslator>
#include <memory>

#include "app/qt_translations.hpp"

namespace orvalis::app {
namespace {

// Drops the & that marks a shortcut letter, since it could split the word a test looks for.
QStringList action_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text().remove('&');
    return texts;
}

TEST(QtTranslations, StandardButtonsAndContextMenusSpeakRussian) {
    QTranslator translator;
    // Comes before the widgets and menus are made, because Qt looks up a menu's texts while
    // building it.
    const QString file = install_qt_translations(*QCoreApplication::instance(), translator);
    ASSERT_TRUE(file.endsWith("qtbase_ru.qm")) << file.toStdString();

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), "Отмена");
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove('&'), "Сохранить");

    // A text field, and selectable text (the result lines).
    QLineEdit field;
    // Qt leaves deleting this menu to the caller. Declared after its field, the pointer is
    // destroyed first, while the widget still exists.
    std::unique_ptr<QMenu> field_menu(field.createStandardContextMenu());
    QTextEdit text;
    text.setReadOnly(true);
    text.setTextInteractionFlags(Qt::TextSelectableByMouse);
    std::unique_ptr<QMenu> text_menu(text.createStandardContextMenu());
    for (QMenu* menu : {field_menu.get(), text_menu.get()}) {
        const QString texts = action_texts(menu).join('|');
        EXPECT_TRUE(texts.contains("Копировать")) << texts.toStdString();
        // Accepts both spellings, with ё and with е, so the test does not depend on which one Qt's
        // translation uses.
        EXPECT_TRUE(texts.contains("Выделить всё") || texts.contains("Выделить все")) << texts.toStdString();
        EXPECT_FALSE(texts.contains("Copy")) << texts.toStdString();
    }
    // The application object outlives this test, so the translator is taken out before it goes out
    // of scope.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace orvalis::app
