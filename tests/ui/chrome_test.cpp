// The fixed parts around the work area, driven offscreen: header, status
// strip and chips, banner, footer, tools dialog, and the small helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "ecosystem/ecosystem.hpp"
#include <QSignalSpy>
#include <QTest>

#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/header.hpp"
#include "ui/status_chip.hpp"
#include "ui/style.hpp"
#include "ui/tools_dialog.hpp"

namespace orvalis::ui {
namespace {

namespace eco = orvalis::ecosystem;

// U+202F, the narrow no-break space, looks like an ordinary space in an editor, so it is built
// from its code point and joined into the expected texts.
const QString THIN = QString(QChar(0x202F));

// Records every link the program asks to open; fails them when told to.
struct FakeDesktop : Desktop {
    // Borrowed, not owned: the list must outlive this object.
    QStringList* opened;
    QString failure;  // empty: opening succeeds
    FakeDesktop(QStringList* log, QString fail) : opened(log), failure(std::move(fail)) {}
    // The pickers return an empty answer at once and show no dialog, so a test cannot hang waiting
    // for a user.
    std::optional<QString> choose_pdf(QWidget*) override { return std::nullopt; }
    std::optional<QString> choose_folder(QWidget*) override { return std::nullopt; }
    QStringList choose_csv_files(QWidget*) override { return {}; }
    std::optional<QString> choose_save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    // The link is logged before the outcome is decided, so a failed attempt shows up in the list
    // as well. The failure text is read at each call, which lets a test switch from success to
    // failure midway.
    bool open_url(const QString& url, QString* error) override {
        opened->append(url);
        if (failure.isEmpty()) return true;
        // Callers may pass null when they do not want the reason.
        if (error) *error = failure;
        return false;
    }
    // Paths fail every time and are not logged; the list holds links alone.
    bool open_path(const QString&, QString* error) override {
        if (error) *error = "not here";
        return false;
    }
};

// Each test gets a fresh recording desktop, so no test ever reaches a real browser.
class ChromeTest : public ::testing::Test {
protected:
    void failing_desktop(const QString& reason) { desktop.failure = reason; }
    // Declared before the desktop that points to it, so it is destroyed after it.
    QStringList opened;
    FakeDesktop desktop{&opened, QString()};
};

// A desktop for the parts whose links a test does not follow.
FakeDesktop& quiet_desktop() {
    // Both objects are static because widgets may hold on to the returned reference after this
    // call. The log is shared by all callers and grows over the run, so no test should draw
    // conclusions from it.
    static QStringList ignored;
    static FakeDesktop d(&ignored, QString());
    return d;
}

// Switches the working directory for one test and back.
class CurrentDirGuard {
public:
    // The old directory is saved in the initializer, before the body changes it. Restoring in the
    // destructor also covers an ASSERT that leaves the test early.
    explicit CurrentDirGuard(const QString& dir) : saved_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDirGuard() { QDir::setCurrent(saved_); }

private:
    QString saved_;
};

// Positions are in the widget's own coordinates, and the release point may lie outside it, which
// is how a drag off the widget is played. sendEvent delivers at once, so handlers have run by the
// time this returns.
void click_at(QWidget* w, QPointF press, QPointF release, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent down(QEvent::MouseButtonPress, press, w->mapToGlobal(press), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    // The last button argument is the set still held down: the button itself during the press,
    // none after the release.
    QMouseEvent up(QEvent::MouseButtonRelease, release, w->mapToGlobal(release), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
}

void click(QWidget* w) {
    // The centre depends on the current size, so a widget that was never shown should be resized
    // before it is clicked.
    const QPointF centre(w->width() / 2.0, w->height() / 2.0);
    click_at(w, centre, centre);
}

QColor text_colour(QLabel* label) {
    // Style sheet colours reach the palette when the widget is polished. That normally happens on
    // first show, and many labels here are read without being shown.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

// The texts of the widgets of a row, left to right as laid out.
QStringList texts_in_order(QWidget* w) {
    QStringList out;
    // The widget must have a layout; there is no check for null.
    QLayout* layout = w->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* item = layout->itemAt(i)->widget();
        // Stretches and spacings are layout items without a widget.
        if (!item) continue;
        if (auto* l = qobject_cast<QLabel*>(item)) out << l->text();
        if (auto* b = qobject_cast<QPushButton*>(item)) out << b->text();
    }
    return out;
}

// Each colour channel is compared separately and alpha is ignored. With the default tolerance, 100
// against 106 matches and 100 against 107 does not.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// QColor::name gives lower-case #rrggbb, while the expected colours are compared as upper-case
// text.
std::string hex(QColor c) { return c.name().toUpper().toStdString(); }

// Fills a record whose link and description derive from the name, so cards made from different
// names can be told apart. The icon can be passed empty to exercise the dialog's default.
eco::Tool tool(const std::string& name, const std::string& icon = "🔧", bool current = false) {
    return eco::Tool{name, "https://tools.example/" + name, icon, "Описание " + name, current};
}

// ---- format_count -------------------------------------------------------------------

TEST(ChromeFormatCount, GroupsDigitsByThreeWithNarrowNoBreakSpaces) {
    // Groups are counted from the right and the sign stays outside them: -999 gets no separator
    // and 1000 is the first number that does. LLONG_MIN is included because its positive
    // counterpart does not fit in long long, so simply negating the number would overflow.
    const struct {
        long long n;
        QString text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {999, "999"},
        {1000, "1" + THIN + "000"},
        {1234567, "1" + THIN + "234" + THIN + "567"},
        {-1234567, "-1" + THIN + "234" + THIN + "567"},
        {-999, "-999"},
        {LLONG_MIN, "-9" + THIN + "223" + THIN + "372" + THIN + "036" + THIN + "854" + THIN + "775" + THIN + "808"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_count(c.n), c.text) << c.n;
}

// ---- resource_path --------------------------------------------------------------------

TEST(ChromeResourcePath, MissingFileReturnsTheRelativePathUnchanged) {
    const QString rel = "assets/chrome_test_nowhere_to_be_found.png";
    EXPECT_EQ(resource_path(rel), rel);
}

TEST(ChromeResourcePath, FindsAFileInTheWorkingDirectory) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString rel = "assets/chrome_test_probe.txt";
    // A copy beside the program could satisfy the lookup without the working directory playing a
    // part, so the test stops if one exists.
    ASSERT_FALSE(QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath(rel)));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("assets"));
    QFile f(QDir(tmp.path()).filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    // Created after the temporary directory and so destroyed before it: the process has left the
    // directory by the time it is removed.
    CurrentDirGuard cwd(tmp.path());
    const QString found = resource_path(rel);
    // The fallback answer, the unchanged relative path, would also resolve to this file from the
    // current directory. This check tells a real find from the fallback.
    EXPECT_NE(found, rel);
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link, giving two spellings of one file.
    EXPECT_EQ(QFileInfo(found).canonicalFilePath(), QFileInfo(f.fileName()).canonicalFilePath());
}

// ---- open_url -------------------------------------------------------------------------

TEST_F(ChromeTest, OpenUrlOpensSilentlyOrPrintsTheFailure) {
    testing::internal::CaptureStdout();
    open_url(desktop, "https://a.example/x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The same desktop now fails, so the second call goes down the error path. The first one must
    // have printed nothing at all.
    failing_desktop("нет браузера");
    testing::internal::CaptureStdout();
    open_url(desktop, "https://a.example/y");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UI] Не удалось открыть https://a.example/y: нет браузера\n");
    // Both addresses are present, since the fake logs an attempt before failing it.
    EXPECT_EQ(opened, QStringList({"https://a.example/x", "https://a.example/y"}));
}

// ---- status chips ----------------------------------------------------------------------

TEST(ChromeChip, WithoutHandlerIsTheBareRow) {
    // No kind is passed, so this checks the default: no tooltip, no hand cursor, and no widgets in
    // the row besides the three texts.
    StatusChip chip("📊", "Распознано:", "0 кодов", color(eco::BRAND_ACCENT));
    EXPECT_EQ(texts_in_order(&chip), QStringList({"📊", "Распознано:", "0 кодов"}));
    EXPECT_TRUE(chip.toolTip().isEmpty());
    EXPECT_NE(chip.cursor().shape(), Qt::PointingHandCursor);
    auto* value = chip.findChild<QLabel*>("chip_value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "0 кодов");
    EXPECT_EQ(chip.value(), "0 кодов");
    EXPECT_EQ(hex(text_colour(value)), eco::BRAND_ACCENT);
    // A lower bound, so a bolder font also passes.
    EXPECT_GE(value->font().weight(), QFont::DemiBold);
    auto* label = chip.findChild<QLabel*>("chip_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(hex(text_colour(label)), eco::TEXT_SECONDARY);
}

TEST(ChromeChip, WithHandlerIsAClickableBoxWithATooltip) {
    // An empty tooltip is replaced by the general hint, while a given one is shown unchanged.
    const struct {
        QString given;
        QString shown;
    } cases[] = {
        {"", "Нажмите для настройки"},
        {"Нажмите для настройки сканера", "Нажмите для настройки сканера"},
    };
    for (const auto& c : cases) {
        StatusChip chip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable, c.given);
        QSignalSpy clicks(&chip, &StatusChip::clicked);
        // The chip is never shown, so it gets its natural size here; click() then aims at the
        // middle of that size.
        chip.resize(chip.sizeHint());
        EXPECT_EQ(chip.toolTip(), c.shown);
        EXPECT_EQ(chip.cursor().shape(), Qt::PointingHandCursor);
        auto* value = chip.findChild<QLabel*>("chip_value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(hex(text_colour(value)), eco::TEXT_MUTED);

        click(&chip);
        EXPECT_EQ(clicks.count(), 1) << c.shown.toStdString();
    }
}

TEST(ChromeChip, OnlyALeftClickReleasedInsideCallsTheHandler) {
    StatusChip chip("🖨", "Печать дубля:", "ВЫКЛ", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable);
    QSignalSpy clicks(&chip, &StatusChip::clicked);
    chip.resize(chip.sizeHint());
    const QPointF inside(5, 5);
    // The press is valid but the release lands 20 pixels past the right edge, which must cancel
    // the click.
    click_at(&chip, inside, QPointF(chip.width() + 20, 5));  // dragged off before release
    click_at(&chip, inside, inside, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 0);
    // The same point with the left button does count, so the zero above comes from the drag and
    // the right button, not from a spot that ignores clicks.
    click_at(&chip, inside, inside);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(ChromeChip, SetValueChangesTextAndColour) {
    StatusChip chip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable);
    // Replaces text and colour together on the existing label. The weight is checked again below
    // because restyling the label for a new colour must not lose the bold.
    chip.set_value("COM3", color(eco::STATUS_SUCCESS));
    auto* value = chip.findChild<QLabel*>("chip_value");
    EXPECT_EQ(value->text(), "COM3");
    EXPECT_EQ(hex(text_colour(value)), eco::STATUS_SUCCESS);
    EXPECT_GE(value->font().weight(), QFont::DemiBold);
}

// ---- header -------------------------------------------------------------------------------

TEST_F(ChromeTest, HeaderShowsNameVersionAndButtonsWithTooltips) {
    // Names and links are taken from the deployment record, so these expectations follow it. The
    // product name and the version are written out below and have to be edited when they change.
    const auto& d = eco::deployment();
    auto header = std::make_unique<Header>(desktop);
    auto* name = header->findChild<QLabel*>("product_name");
    auto* version = header->findChild<QLabel*>("version");
    ASSERT_TRUE(name && version);
    EXPECT_EQ(name->text(), "Orvalis");
    EXPECT_EQ(version->text(), "8.4");
    EXPECT_EQ(hex(text_colour(name)), eco::TEXT_ON_DARK);

    // The settings button's text is the name of an icon, which the Material Icons font draws as a
    // symbol. In another font the word itself would appear, hence the font check after the loop.
    const struct {
        const char* object;
        QString text;
        QString tooltip;
    } buttons[] = {
        {"vendor_link", "by " + qstr(d.VENDOR_SITE_NAME), "Открыть " + qstr(d.VENDOR_SITE_NAME).toLower()},
        {"channel_button", "📢 Канал", "Telegram-канал Tessarin"},
        {"tools_button", "🧰 Инструменты", "Другие инструменты Tessarin"},
        {"support_button", "💬 Поддержка", "Связаться с разработчиком"},
        {"settings_button", "settings", "Настройки"},
    };
    for (const auto& b : buttons) {
        auto* button = header->findChild<QPushButton*>(b.object);
        ASSERT_NE(button, nullptr) << b.object;
        EXPECT_EQ(button->text(), b.text) << b.object;
        EXPECT_EQ(button->toolTip(), b.tooltip) << b.object;
    }
    EXPECT_EQ(header->findChild<QPushButton*>("settings_button")->font().family(), "Material Icons");
}

TEST_F(ChromeTest, HeaderButtonsOpenTheirLinksOrCallTheirHandlers) {
    const auto& d = eco::deployment();
    // Declared before the header because the lambdas below hold a reference to it.
    QStringList calls;
    auto header = std::make_unique<Header>(desktop);
    QObject::connect(header.get(), &Header::toolsRequested, [&] { calls << "tools"; });
    QObject::connect(header.get(), &Header::supportRequested, [&] { calls << "support"; });
    QObject::connect(header.get(), &Header::settingsRequested, [&] { calls << "settings"; });
    // Each row fills either the handler or the link. Both lists are compared in every case, so a
    // link button that also emits a signal, or a signal button that also opens a page, fails.
    const struct {
        const char* object;
        QString handler;  // or empty: a link
        QString url;
    } cases[] = {
        {"channel_button", "", qstr(d.TELEGRAM_CHANNEL)},
        {"vendor_link", "", qstr(d.TESSARIN_URL)},
        {"tools_button", "tools", ""},
        {"support_button", "support", ""},
        {"settings_button", "settings", ""},
    };
    for (const auto& c : cases) {
        // Both logs are emptied first, so an entry can come from this button alone.
        calls.clear();
        opened.clear();
        QTest::mouseClick(header->findChild<QPushButton*>(c.object), Qt::LeftButton);
        EXPECT_EQ(calls, c.handler.isEmpty() ? QStringList() : QStringList({c.handler})) << c.object;
        EXPECT_EQ(opened, c.url.isEmpty() ? QStringList() : QStringList({c.url})) << c.object;
    }
}

TEST_F(ChromeTest, HeaderLinkThatFailsPrintsTheReason) {
    const QString channel = qstr(eco::deployment().TELEGRAM_CHANNEL);
    failing_desktop("нет браузера");
    auto header = std::make_unique<Header>(desktop);
    // Capturing starts after the header is built, so the text compared is what the click printed.
    testing::internal::CaptureStdout();
    header->findChild<QPushButton*>("channel_button")->click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UI] Не удалось открыть " + channel.toStdString() + ": нет браузера\n");
}

TEST(ChromeHeaderLogo, ShowsTheTileWithoutALogoAndTheImageWithOne) {
    // A logo beside the program would be found first; the tile is checked only without one.
    const bool logo_beside_program =
        QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath("assets/logo.png"));
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The temporary directory is still empty, so a logo in the directory the tests were started
    // from cannot be picked up.
    CurrentDirGuard cwd(tmp.path());
    if (!logo_beside_program) {
        auto header = std::make_unique<Header>(quiet_desktop());
        auto* tile = header->findChild<QLabel*>("logo_tile");
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->text(), "TS");
        EXPECT_EQ(tile->size(), QSize(40, 40));
        EXPECT_EQ(hex(text_colour(tile)), eco::BRAND_ACCENT);
        EXPECT_EQ(header->findChild<QLabel*>("logo"), nullptr);
    }
    ASSERT_TRUE(QDir(tmp.path()).mkpath("assets"));
    // Larger than the 40 by 40 label and not square, so scaling shows: 120 by 80 fitted into 40
    // gives a width of 40 and a height of about 27.
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QDir(tmp.path()).filePath("assets/logo.png")));
    {
        // A new header is built because the image did not exist when the first one was made. Tile
        // and logo exclude each other, so the absence of the tile is checked too.
        auto header = std::make_unique<Header>(quiet_desktop());
        auto* logo = header->findChild<QLabel*>("logo");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(header->findChild<QLabel*>("logo_tile"), nullptr);
        EXPECT_EQ(logo->size(), QSize(40, 40));
        const QPixmap shown = logo->pixmap();
        EXPECT_EQ(shown.width(), 40);  // scaled to fit, proportions kept
        EXPECT_LE(shown.height(), 40);
    }
}

TEST(ChromeHeaderLook, TextButtonsTurnTheHoverShadeUnderTheMouse) {
    auto header = std::make_unique<Header>(quiet_desktop());
    header->resize(900, header->sizeHint().height());
    header->show();
    // Lets the layout settle; before that the buttons' positions are not final and the probe would
    // miss them.
    QApplication::processEvents();
    for (const char* object : {"channel_button", "tools_button", "support_button"}) {
        auto* button = header->findChild<QPushButton*>(object);
        // Four pixels in from the left edge at half height is meant to hit the button's padding,
        // clear of its text. The point is in the coordinates of the button's parent, so it fits
        // the header's image as long as the buttons sit directly in the header.
        const QPoint probe = button->geometry().topLeft() + QPoint(4, button->height() / 2);
        EXPECT_EQ(hex(header->grab().toImage().pixelColor(probe)), eco::SURFACE_HEADER) << object;
        // The mouse comes over the button: it is under the mouse and moves there.
        button->setAttribute(Qt::WA_UnderMouse, true);
        const QPointF inside(4, button->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, inside, button->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(button, &move);
        // The hover shade is written out here, so a change of that colour needs a change in this
        // line.
        EXPECT_EQ(hex(header->grab().toImage().pixelColor(probe)), "#1A4F73") << object;
        // Cleared so this button no longer counts as hovered while the next one is probed.
        button->setAttribute(Qt::WA_UnderMouse, false);
    }
}

// ---- status strip ---------------------------------------------------------------------------

TEST(ChromeStatusStrip, HoldsTheThreeChipsInTheGivenOrder) {
    auto* scanner = new StatusChip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                                   "Нажмите для настройки сканера");
    auto* print = new StatusChip("🖨", "Печать дубля:", "ВЫКЛ", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                                 "Нажмите для настройки печати дубля");
    auto* codes = new StatusChip("📊", "Распознано:", "0 кодов", color(eco::BRAND_ACCENT));
    // The chips are made without a parent and the strip adopts them, as the parent checks below
    // confirm. Deleting the strip therefore deletes them, and they must not be freed separately.
    std::unique_ptr<QWidget> strip(build_status_strip(scanner, print, codes));
    strip->resize(900, strip->sizeHint().height());
    strip->show();
    QApplication::processEvents();
    EXPECT_EQ(scanner->parentWidget(), strip.get());
    EXPECT_EQ(codes->parentWidget(), strip.get());
    // Strict comparison of one chip's right edge with the next one's left edge checks the order
    // and rules out overlap at once.
    EXPECT_LT(scanner->geometry().right(), print->geometry().left());
    EXPECT_LT(print->geometry().right(), codes->geometry().left());
    // Probed close to the right edge, where the strip's own ground should show.
    EXPECT_EQ(hex(strip->grab().toImage().pixelColor(strip->width() - 3, strip->height() / 2)), eco::SURFACE_STATUS);
}

// ---- banner ------------------------------------------------------------------------------------

TEST_F(ChromeTest, BannerShowsItsTextsAndItsButtonOpensTheSignUpPage) {
    const auto& d = eco::deployment();
    // Built without a parent, so the test owns the whole slot through this pointer.
    std::unique_ptr<QWidget> banner(build_banner_slot(desktop));
    const struct {
        const char* object;
        QString text;
    } labels[] = {
        {"beta_badge", "ЗАКРЫТАЯ БЕТА"},
        {"banner_ecosystem", "Часть экосистемы " + qstr(d.VENDOR_SITE_NAME)},
        {"banner_title", "🌐  Международный AI-помощник по маркировке нового поколения"},
        {"banner_text", "Получите ранний доступ к флагману экосистемы — уникальному инструменту, который меняет "
                        "правила работы с маркировкой."},
    };
    for (const auto& l : labels) {
        auto* label = banner->findChild<QLabel*>(l.object);
        ASSERT_NE(label, nullptr) << l.object;
        EXPECT_EQ(label->text(), l.text) << l.object;
    }
    EXPECT_EQ(hex(text_colour(banner->findChild<QLabel*>("beta_badge"))), eco::BRAND_PRIMARY);

    auto* apply = banner->findChild<QPushButton*>("signup_button");
    ASSERT_NE(apply, nullptr);
    // The caption is read through the accessible name, what a screen reader would announce, so
    // this holds however the button draws its text.
    EXPECT_EQ(apply->accessibleName(), "Подать заявку →");
    EXPECT_EQ(apply->height(), 40);
    // The tooltip names the host alone, without the scheme or path of the portal address.
    EXPECT_EQ(apply->toolTip(), "Зарегистрироваться в закрытом бета-тестировании на " +
                                    QUrl(qstr(d.APP_PORTAL_URL)).host());
    apply->click();
    // The whole list is compared, so one click must open exactly one page.
    EXPECT_EQ(opened, QStringList({qstr(d.APP_SIGNUP_URL)}));
}

TEST(ChromeBannerLook, GradientRunsLeftToRightWithRoundedCorners) {
    std::unique_ptr<QWidget> slot(build_banner_slot(quiet_desktop()));
    slot->resize(900, slot->sizeHint().height());
    slot->show();
    QApplication::processEvents();
    auto* banner = slot->findChild<QWidget*>("banner");
    ASSERT_NE(banner, nullptr);
    // The outer slot is grabbed, not the banner, because the banner's geometry is given in the
    // slot's coordinates and the ground around it is needed for the corner checks.
    const QImage image = slot->grab().toImage();
    const QRect box = banner->geometry();
    const int mid = box.center().y();
    // Two pixels in, the gradient has already moved a little from its end colours, which is why
    // near() is used. Half height keeps the probes away from the rounded corners.
    const QColor left = image.pixelColor(box.left() + 2, mid), right = image.pixelColor(box.right() - 2, mid);
    EXPECT_TRUE(near(left, color(eco::BANNER_GRADIENT_FROM))) << hex(left);
    EXPECT_TRUE(near(right, color(eco::BANNER_GRADIENT_TO))) << hex(right);
    // The corners are cut round: the slot's own ground shows there.
    EXPECT_EQ(image.pixelColor(box.topLeft()), image.pixelColor(0, 0));
    // Pixel (0, 0) serves as the sample of bare ground. That works because the banner starts to
    // the right of it, as the next check makes sure.
    EXPECT_EQ(image.pixelColor(box.bottomRight()), image.pixelColor(0, 0));
    EXPECT_GT(box.left(), 0);  // set off from the sides
    // QRect::right() is the last column inside the rectangle, so it is compared with the slot's
    // last column, width minus one.
    EXPECT_LT(box.right(), slot->width() - 1);
}

// ---- footer --------------------------------------------------------------------------------------

TEST_F(ChromeTest, FooterShowsItsTextsInOrderAndOpensItsLinks) {
    const auto& d = eco::deployment();
    std::unique_ptr<QWidget> footer(build_footer(desktop));
    // Labels and buttons are collected together, so this fixes the separators and the place of
    // each link between them.
    EXPECT_EQ(texts_in_order(footer.get()),
              QStringList({"Часть экосистемы", qstr(d.VENDOR_SITE_NAME), "·", qstr(d.TELEGRAM_CHANNEL_HANDLE), "·",
                           qstr(d.SUPPORT_CONTACT_HANDLE)}));
    const struct {
        const char* object;
        QString url;
    } links[] = {
        {"footer_site", qstr(d.TESSARIN_URL)},
        {"footer_channel", qstr(d.TELEGRAM_CHANNEL)},
        {"footer_support", qstr(d.SUPPORT_CONTACT)},
    };
    for (const auto& l : links) {
        // Emptied for each link, so the comparison below sees this click alone.
        opened.clear();
        auto* b = footer->findChild<QPushButton*>(l.object);
        ASSERT_NE(b, nullptr) << l.object;
        b->click();
        EXPECT_EQ(opened, QStringList({l.url})) << l.object;
    }
}

// ---- tools dialog ------------------------------------------------------------------------------------

struct ToolsDialogView {
    // Owns the widgets the other fields point to; those pointers are good only while the dialog
    // lives.
    std::unique_ptr<ToolsDialog> dialog;
    QList<QWidget*> cards;
    // Null when the dialog shows no placeholder, so check it before use.
    QLabel* placeholder;
    QScrollArea* content;
};

ToolsDialogView tools_dialog_for(const std::vector<eco::Tool>& tools) {
    ToolsDialogView v;
    v.dialog = std::make_unique<ToolsDialog>(tools);
    // Found by object name at any depth. The card order test relies on the cards coming back in
    // the order they were created.
    v.cards = v.dialog->findChildren<QWidget*>("tool_card");
    v.placeholder = v.dialog->findChild<QLabel*>("tools_placeholder");
    v.content = v.dialog->findChild<QScrollArea*>("tools_content");
    // Returning the view moves the owning pointer, not the dialog itself, so the raw pointers stay
    // valid.
    return v;
}

TEST_F(ChromeTest, ToolsDialogWithTheRealToolShowsItsCardAndThePlaceholder) {
    const auto& d = eco::deployment();
    auto v = tools_dialog_for(eco::tools());
    // Asserted, not merely expected, because the next line takes the first card.
    ASSERT_EQ(v.cards.size(), 1);
    QWidget* card = v.cards[0];
    EXPECT_EQ(card->findChild<QLabel*>("tool_name")->text(), "Orvalis");
    EXPECT_EQ(card->findChild<QLabel*>("tool_icon")->text(), "📕");
    EXPECT_EQ(card->findChild<QLabel*>("tool_description")->text(), "Распознавание DataMatrix из PDF");
    auto* badge = card->findChild<QLabel*>("tool_badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "сейчас");
    ASSERT_NE(v.placeholder, nullptr);
    EXPECT_EQ(v.placeholder->text(), "Скоро здесь появятся другие инструменты " + qstr(d.VENDOR_SITE_NAME));
    EXPECT_EQ(v.content->size(), QSize(500, 240));
    EXPECT_EQ(v.dialog->findChild<QLabel*>("tools_title")->text(), "Другие инструменты " + qstr(d.VENDOR_SITE_NAME));
    EXPECT_EQ(v.dialog->findChild<QLabel*>("tools_title_icon")->text(), "handyman");
    // Window modal blocks the window the dialog belongs to, not the whole application.
    EXPECT_EQ(v.dialog->windowModality(), Qt::WindowModal);

    auto* open = card->findChild<QPushButton*>("tool_open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->toolTip(), "Открыть");
    EXPECT_EQ(open->text(), "open_in_new");
    // The dialog was given no desktop to open links with. It announces the address through this
    // signal, and the spy has to be in place before the click.
    QSignalSpy requested(v.dialog.get(), &ToolsDialog::openRequested);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    // The first index is the emission, the second its argument.
    EXPECT_EQ(requested[0][0].toString(), qstr(d.TESSARIN_URL) + "/tools/orvalis");
}

TEST(ChromeToolsDialog, ContentHeightFollowsTheRowsUpTo480AndScrollsBeyond) {
    // The heights fit 80 plus 80 for each row, capped at 480, with the placeholder counting as a
    // row. One tool and its placeholder make 80 + 160 = 240, the same as two tools without it.
    // Five tools reach 480 exactly and need no scrolling; seven would need 640, so they scroll.
    const struct {
        int tools;
        bool placeholder;
        int height;
        bool scrolls;
    } cases[] = {
        {0, true, 160, false}, {1, true, 240, false}, {2, false, 240, false},
        {3, false, 320, false}, {5, false, 480, false}, {7, false, 480, true},
    };
    for (const auto& c : cases) {
        std::vector<eco::Tool> tools;
        for (int i = 0; i < c.tools; ++i) tools.push_back(tool("tool" + std::to_string(i)));
        auto v = tools_dialog_for(tools);
        EXPECT_EQ(v.cards.size(), c.tools);
        EXPECT_EQ(v.placeholder != nullptr, c.placeholder) << c.tools;
        EXPECT_EQ(v.content->size(), QSize(500, c.height)) << c.tools;
        // The scroll range is worked out during layout, so the dialog must be shown and its events
        // handled before the bar is read.
        v.dialog->show();
        QApplication::processEvents();
        // A maximum above 0 means the rows are taller than the visible area.
        EXPECT_EQ(v.content->verticalScrollBar()->maximum() > 0, c.scrolls) << c.tools;
        v.dialog->hide();
    }
}

TEST(ChromeToolsDialog, CardsFollowTheRecordsInOrderWithDefaultIconAndBadgeOnlyWhenCurrent) {
    // The first tool passes an empty icon and should get the dialog's own default, which differs
    // from the one the tool() helper fills in.
    auto v = tools_dialog_for({tool("alpha", ""), tool("beta", "🧪", true), tool("gamma", "🔧", false)});
    // The loop below indexes the cards from 0 to 2, so a wrong count has to end the test here.
    ASSERT_EQ(v.cards.size(), 3);
    const struct {
        QString name, icon;
        bool badge;
    } expected[] = {{"alpha", "🛠", false}, {"beta", "🧪", true}, {"gamma", "🔧", false}};
    for (int i = 0; i < 3; ++i) {
        QWidget* card = v.cards[i];
        EXPECT_EQ(card->findChild<QLabel*>("tool_name")->text(), expected[i].name);
        EXPECT_EQ(card->findChild<QLabel*>("tool_icon")->text(), expected[i].icon);
        EXPECT_EQ(card->findChild<QLabel*>("tool_badge") != nullptr, expected[i].badge) << i;
    }
}

TEST(ChromeToolsDialog, CloseButtonClosesIt) {
    auto v = tools_dialog_for(eco::tools());
    v.dialog->show();
    QApplication::processEvents();
    // All matches are fetched, not just the first, to prove that there is a single close button.
    auto closers = v.dialog->findChildren<QPushButton*>("tools_close");
    ASSERT_EQ(closers.size(), 1);
    EXPECT_EQ(closers[0]->text(), "Закрыть");
    closers[0]->click();
    EXPECT_FALSE(v.dialog->isVisible());
}

// ---- the parts together ---------------------------------------------------------------------------

// The header, strip, banner and footer stacked as the window stacks them,
// with each surface in its palette colour. ORVALIS_UI_SNAPSHOT names a PNG
// file to save the rendering to, for a look by eye.
TEST(ChromeLook, PartsStackedShowTheirSurfaces) {
    // Lives on the stack and is the parent of all the parts, so it deletes them when the test
    // ends.
    QWidget page;
    // A rule without a selector also applies to child widgets. The header, strip and footer show
    // their own shades only if they set them over this one, which the probes below check.
    page.setStyleSheet(QString("background: %1;").arg(qstr(eco::SURFACE_BG)));
    auto* column = new QVBoxLayout(&page);
    // With no margins and no spacing the parts touch each other and the window's edges, so a probe
    // at the far left falls inside each part.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new Header(quiet_desktop(), &page);
    auto strip = build_status_strip(
        new StatusChip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                       "Нажмите для настройки сканера"),
        new StatusChip("🖨", "Печать дубля:", "ВЫКЛ", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                       "Нажмите для настройки печати дубля"),
        new StatusChip("📊", "Распознано:", format_count(1234567) + " кодов", color(eco::BRAND_ACCENT)), &page);
    auto* banner = build_banner_slot(quiet_desktop(), &page);
    auto* footer = build_footer(quiet_desktop(), &page);
    column->addWidget(header);
    column->addWidget(strip);
    column->addWidget(banner);
    // Takes up the spare height, so the footer sits at the bottom and the parts above are not
    // stretched.
    column->addStretch();
    column->addWidget(footer);
    page.resize(eco::WINDOW_WIDTH, 420);
    page.show();
    QApplication::processEvents();

    const QImage image = page.grab().toImage();
    // Saved before the colour checks, so a picture is there to look at even when they fail.
    if (const QByteArray path = qgetenv("ORVALIS_UI_SNAPSHOT"); !path.isEmpty()) image.save(QString::fromLocal8Bit(path));
    // Near the left edge, where the parts should show ground and no content. The parts are direct
    // children of the page, so their y() values are also rows of the image.
    const int x = 3;
    EXPECT_EQ(hex(image.pixelColor(x, header->y() + 3)), eco::SURFACE_HEADER);
    EXPECT_EQ(hex(image.pixelColor(x, strip->y() + strip->height() / 2)), eco::SURFACE_STATUS);
    EXPECT_EQ(hex(image.pixelColor(x, footer->y() + footer->height() / 2)), eco::SURFACE_FOOTER);
    EXPECT_EQ(hex(image.pixelColor(x, banner->y() + banner->height() / 2)), eco::SURFACE_BG);  // set off from the side
    // The logo tile alone is 40 pixels high, so a header no taller than that would have been
    // squeezed.
    EXPECT_GT(header->height(), 40);
}

}  // namespace
}  // namespace orvalis::ui
