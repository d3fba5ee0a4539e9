// A keyboard-mode scanner in a small window whose search field has the
// focus: its bursts become codes and leave the field alone, a person's keys
// reach the field in their order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "devices/key_burst.hpp"
#include "state/state.hpp"
#include "ui/keyboard_scanner.hpp"

namespace orvalis::ui {
namespace {
using settings::KeyboardScannerConfig;

// The group separator, character 29, which ends a field of variable length in a GS1 code. The
// scans below send it as Ctrl+], as a substitute character, or not at all.
const QString GS = QStringLiteral("\x1D");

// Weights 3 and 1 alternate from the right. For "0460123456789" the sum is 117, so the check digit
// is 10 - 7 = 3. The outer % 10 turns a 10 into 0 when the sum ends in 0.
QString gtin(const QString& first13) {
    int sum = 0;
    for (int i = 0; i < first13.size(); ++i) sum += first13[first13.size() - 1 - i].digitValue() * (i % 2 == 0 ? 3 : 1);
    return first13 + QString::number((10 - sum % 10) % 10);
}

const QString G1 = gtin("0460123456789");
const QString SIG44 = "MEUCIQDx4kHX/pL7e0b+qz9Jd2mXk3vA8f1wq0Tn5rY=";
// These constants are built at start-up in the order they stand, so each must come after the ones
// it uses.
const QString TOBACCO_HEAD = "01" + G1 + "21" + "AbCdEfG";
const QString TOBACCO = TOBACCO_HEAD + GS + "93dGVz";

// One key per character into whichever widget has the focus, `delay_ms`
// before each press and each release.
void type(const QString& text, int delay_ms) {
    for (const QChar c : text) {
        // asciiToKey takes ASCII only; any other letter uses the code of its upper case as the
        // key, so "я" (U+044F) is sent as key 0x042F.
        const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(static_cast<char>(c.unicode()))
                                               : static_cast<Qt::Key>(c.toUpper().unicode());
        // Case travels only in the text, as "a" and "A" share one key and no Shift is reported.
        // The focus is looked up for each character, so keys follow it when it moves.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c), Qt::NoModifier, delay_ms);
    }
}

void press(Qt::Key key, int delay_ms, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers, delay_ms);
}

// The scanner is made on a window with two fields, and the tests send keys to whichever widget has
// the focus. What reaches a field shows in its text and in entered_; what is taken as a scan shows
// in the scanned signal.
class KeyboardScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        search_ = new QLineEdit(window_.get());
        next_ = new QLineEdit(window_.get());
        layout->addWidget(search_);
        layout->addWidget(next_);
        connect_enter(search_);
        connect_enter(next_);
        scanner_ = new KeyboardScanner(window_.get());
        focus(window_.get(), search_);
    }

    // Enter reaching a field, with the field's text at that moment.
    void connect_enter(QLineEdit* field) {
        // Both fields append to one list. Recording the text at the moment of Enter shows whether
        // the earlier keys had arrived before it.
        QObject::connect(field, &QLineEdit::returnPressed, field, [this, field] { entered_ << field->text(); });
    }

    static void focus(QWidget* window, QWidget* field) {
        window->show();
        window->activateWindow();
        // Until a window is active there is no focus widget, and type and press would have no
        // target. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    // Owns both fields as its child widgets, so the plain pointers to them hold as long as the
    // window does.
    std::unique_ptr<QWidget> window_;
    QLineEdit* search_ = nullptr;
    QLineEdit* next_ = nullptr;
    KeyboardScanner* scanner_ = nullptr;
    QStringList entered_;
};

TEST_F(KeyboardScannerTest, ScansBecomeCodesAndNeverReachTheField) {
    KeyboardScannerConfig tilde;
    tilde.gs_substitute = "~";
    // The scan as typed, with no separators; the expected code below has them back. The first
    // belongs after 2 + 14 + 2 + 13 = 31 characters, behind the 13-character serial, and the
    // second 6 characters later, behind "91EE10".
    const QString shoes_typed = "01" + G1 + "21" + "5Ab'Cd%ef(9-_" + "91EE10" + "92" + SIG44;
    const QString shoes = "01" + G1 + "21" + "5Ab'Cd%ef(9-_" + GS + "91EE10" + GS + "92" + SIG44;
    const struct {
        const char* what;
        std::function<void()> scan;
        KeyboardScannerConfig config;
        QString code;
    } rows[] = {
        {"Ctrl+] and Enter",
         [] {
             type(TOBACCO_HEAD, 0);
             press(Qt::Key_BracketRight, 0, Qt::ControlModifier);
             type("93dGVz", 0);
             press(Qt::Key_Return, 0);
         },
         {}, TOBACCO},
        {"Tab",
         [] {
             type(TOBACCO_HEAD, 0);
             press(Qt::Key_BracketRight, 0, Qt::ControlModifier);
             type("93dGVz", 0);
             // Tab would normally move the focus to the next field, so the focus check below shows
             // that it was swallowed with the scan.
             press(Qt::Key_Tab, 0);
         },
         {}, TOBACCO},
        {"keypad Enter, 2 ms between keys",
         [] {
             // The delay applies before the press and again before the release, hence 1 here for 2
             // ms from key to key.
             type("4601234567893", 1);
             press(Qt::Key_Enter, 1, Qt::KeypadModifier);
         },
         {}, "4601234567893"},
        {"substitute ~",
         [] {
             type(TOBACCO_HEAD + "~93dGVz", 0);
             press(Qt::Key_Return, 0);
         },
         tilde, TOBACCO},
        {"lost separators",
         [shoes_typed] {
             type(shoes_typed, 0);
             press(Qt::Key_Return, 0);
         },
         {}, shoes},
        {"Russian layout",
         [] {
             // The letters that the keys of "AbCdEfG" give in the Russian layout; "вПМя" below
             // stands for "dGVz" in the same way. Case has to survive the translation.
             type("01" + G1 + "21" + QString::fromUtf8("ФиСвУаП"), 0);
             press(Qt::Key_BracketRight, 0, Qt::ControlModifier);
             type(QString::fromUtf8("93вПМя"), 0);
             press(Qt::Key_Return, 0);
         },
         {}, TOBACCO},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Set for every row, so that the substitute of one row does not carry over to the next.
        scanner_->set_config(r.config);
        QSignalSpy spy(scanner_, &KeyboardScanner::scanned);
        r.scan();
        // Nothing waits before this check: the code must be out by the time the ending key has
        // been handled. It is an ASSERT because the next line reads the first signal.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), r.code);
        // Nothing held comes out later either.
        QTest::qWait(static_cast<int>(devices::BURST_END_WAIT_MS) + 50);
        EXPECT_EQ(search_->text(), "");
        EXPECT_EQ(QApplication::focusWidget(), search_);
        EXPECT_TRUE(entered_.isEmpty());
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(KeyboardScannerTest, TypingReachesTheFieldInItsOrder) {
    QSignalSpy spy(scanner_, &KeyboardScanner::scanned);
    // 100 ms before each press and each release puts 200 ms between keys, far slower than the
    // bursts above.
    type("ab1", 100);
    press(Qt::Key_Return, 100);
    EXPECT_EQ(entered_, QStringList{"ab1"});
    // Tab moves on to the next field, which gets the next key.
    press(Qt::Key_Tab, 100);
    EXPECT_EQ(QApplication::focusWidget(), next_);
    type("c", 100);
    // No key follows "c" to push it on, so the test gives it up to a second to arrive.
    EXPECT_TRUE(QTest::qWaitFor([this] { return next_->text() == "c"; }, 1000));
    EXPECT_EQ(search_->text(), "ab1");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(KeyboardScannerTest, HeldKeysThatWereTypingGoOnFirst) {
    QSignalSpy spy(scanner_, &KeyboardScanner::scanned);
    // Too short for a scan: the keys reach the field before the Enter that showed it.
    type("12", 0);
    press(Qt::Key_Return, 0);
    EXPECT_EQ(entered_, QStringList{"12"});
    // A key that takes no part in codes sends the held ones on before it.
    type("34", 0);
    press(Qt::Key_Backspace, 0);
    // The field held "12"; "34" arrives and Backspace removes the 4. Had Backspace overtaken the
    // held keys, the result would be "134".
    EXPECT_EQ(search_->text(), "123");
    // A burst that never ends lands in the field once its wait is over.
    search_->clear();
    type("4601234567893", 0);
    // The field is still empty right after the last key, which proves that the burst is being held
    // and not passed through.
    EXPECT_EQ(search_->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([this] { return search_->text() == "4601234567893"; }, 2000));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(KeyboardScannerTest, OffOrInAnotherWindowTheKeysAreTyping) {
    QSignalSpy spy(scanner_, &KeyboardScanner::scanned);
    KeyboardScannerConfig off;
    off.enabled = false;
    scanner_->set_config(off);
    type("4601234567893", 0);
    press(Qt::Key_Return, 0);
    EXPECT_EQ(entered_, QStringList{"4601234567893"});
    EXPECT_EQ(spy.count(), 0);

    // The default config switches the scanner on again, so from here only the other window keeps
    // it from taking the keys.
    scanner_->set_config({});
    QWidget dialog;
    auto* field = new QLineEdit(&dialog);
    focus(&dialog, field);
    type("4601234567893", 0);
    press(Qt::Key_Return, 0);
    // This field is not connected to entered_, so its text is checked directly.
    EXPECT_EQ(field->text(), "4601234567893");
    EXPECT_EQ(spy.count(), 0);

    focus(window_.get(), search_);
    // The text typed while the scanner was off is still in the field and would spoil the last
    // check.
    search_->clear();
    type("4601234567893", 0);
    press(Qt::Key_Return, 0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(search_->text(), "");
}

TEST_F(KeyboardScannerTest, MadeWithTheStoredConfig) {
    // An in-memory store keeps the test away from settings saved elsewhere. The config must be
    // saved before the scanner is made, as the test never calls set_config on it.
    state::use_backend(state::make_memory_backend());
    KeyboardScannerConfig stored;
    stored.gs_substitute = "~";
    settings::save_keyboard_scanner_config(stored);
    // The fixture's scanner was made without the stored substitute; removing it leaves the new one
    // alone on the window.
    delete scanner_;
    scanner_ = make_keyboard_scanner(window_.get());
    QSignalSpy spy(scanner_, &KeyboardScanner::scanned);
    type(TOBACCO_HEAD + "~93dGVz", 0);
    press(Qt::Key_Return, 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), TOBACCO);
    // A fresh store drops the saved "~", so that tests run later in this process do not pick it
    // up.
    state::use_backend(state::make_memory_backend());
}

}  // namespace
}  // namespace orvalis::ui
