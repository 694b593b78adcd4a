/*
 * Checks a tray icon object through the calls it makes to a shell and the signals it raises in
 * return. Most tests use a fake shell that records each call with its data and can be told to
 * fail; the last one runs on the real notification area. Notifications reach the owner window as
 * queued events, so a test has to call Deliver() after sending one and before it looks at the
 * signal counts. Signals are counted from the moment an EventCounts is made, so it is created
 * before the action under test.
 */
#include "support/xTray.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "platform/SystemTrayShell.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/FakeTrayShell.h"

namespace {

using Signal = void (xTray::*)();

// Ties a notification number to the signal it should raise; the name is there for test output.
struct Event {
    std::uint32_t number;
    Signal signal;
    const char* name;
};

// The order matters: Counts() reports in it, and the last test writes its expected lists by
// position.
const std::array<Event, 10> kEvents = {{
    {513, &xTray::LButtonDown, "LButtonDown"},
    {514, &xTray::LButtonUp, "LButtonUp"},
    {515, &xTray::LButtonDblClk, "LButtonDblClk"},
    {516, &xTray::RButtonDown, "RButtonDown"},
    {517, &xTray::RButtonUp, "RButtonUp"},
    {518, &xTray::RButtonDblClk, "RButtonDblClk"},
    {1026, &xTray::BalloonShow, "BalloonShow"},
    {1027, &xTray::BalloonHide, "BalloonHide"},
    {1028, &xTray::BalloonTimeout, "BalloonTimeout"},
    {1029, &xTray::BalloonUserClick, "BalloonUserClick"},
}};

// Counts every one of the ten events of a tray icon.
class EventCounts {
  public:
    // Listening starts here, so signals raised earlier are not counted.
    explicit EventCounts(xTray& tray) {
        for (const Event& e : kEvents)
            spies_.push_back(std::make_unique<QSignalSpy>(&tray, e.signal));
    }
    // The number of times each event was raised, in the order of kEvents.
    std::vector<int> Counts() const {
        std::vector<int> counts;
        for (const auto& spy : spies_)
            counts.push_back(static_cast<int>(spy->count()));
        return counts;
    }
    int Total() const {
        int total = 0;
        for (int c : Counts())
            total += c;
        return total;
    }

  private:
    // Held by pointer because a QSignalSpy can be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// Sends what is waiting in the event queue without running an event loop. Without it a count of 0
// would prove nothing, as the notification might still be queued.
void Deliver() {
    QApplication::sendPostedEvents();
}

// Imitates a real pointer move with no button held. sendEvent() delivers it at once, so no
// Deliver() is needed. x is a double so that a fractional position can be tried.
void PointerMove(QWidget& widget, double x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), widget.mapToGlobal(QPointF(x, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

class XTrayTest : public ::testing::Test {
  protected:
    XTrayTest() { owner.resize(37, 25); }

    // Failed calls count too, since the fake records a call even when it is told to fail.
    std::size_t Calls(std::uint32_t message) const {
        std::size_t n = 0;
        for (const auto& c : shell.calls)
            n += c.message == message;
        return n;
    }

    QWidget owner;
    // As a fixture member, the shell outlives the tray made inside a test body; the tray's
    // destructor still calls the shell to remove the icon.
    FakeTrayShell shell{6};
};

// The record and the tip limit follow the shell's version.
struct VersionCase {
    std::int32_t version;
    std::uint32_t cbSize;
    std::uint32_t flags;
    int tipLimit;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << "Version" << c.version;
}

class XTrayVersion : public XTrayTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(XTrayVersion, RecordAndTooltipLimit) {
    // Set before the tray is built, so the outcome does not depend on when the tray asks for the
    // version.
    shell.version = GetParam().version;
    xTray tray(shell);
    EXPECT_EQ(tray.ShellVersion(), GetParam().version);
    EXPECT_EQ(tray.TipLimit(), GetParam().tipLimit);
    EXPECT_FALSE(tray.IconAdded());

    tray.Create(&owner);
    ASSERT_TRUE(tray.IconAdded());
    ASSERT_EQ(shell.calls.size(), 1u);
    // Refers into the recorded calls, so it is read only before SetTooltip() adds another one.
    const NotifyIconData& sent = shell.calls[0].data;
    EXPECT_EQ(shell.calls[0].message, NIM_ADD);
    EXPECT_EQ(sent.cbSize, GetParam().cbSize);
    EXPECT_EQ(sent.uFlags, GetParam().flags);
    EXPECT_EQ(sent.hWnd, &owner);
    EXPECT_EQ(sent.uID, 1u);
    // 0x200 is WM_MOUSEMOVE: the shell's notifications arrive in the form of mouse moves on the
    // owner, which is why real pointer moves are tested for confusion further down.
    EXPECT_EQ(sent.uCallbackMessage, 0x200u);
    EXPECT_TRUE(sent.hIcon.isNull());
    EXPECT_EQ(sent.szTip[0], '\0');
    EXPECT_EQ(tray.frmOwner(), &owner);

    // A title of 200 characters keeps its first TipLimit, in Windows-1251.
    const QString title = QString(100, QChar(0x0416)) + QString(100, QLatin1Char('k'));
    tray.SetTooltip(title);
    EXPECT_EQ(tray.Tooltip(), title.left(GetParam().tipLimit));
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[1].message, NIM_MODIFY);
    const std::string tip = RecordText(shell.calls[1].data.szTip.data(), 128);
    EXPECT_EQ(tip, To1251(title.left(GetParam().tipLimit).toStdString()));
}

// The step lies between versions 4 and 5: the record grows from 88 to 488 bytes, the flags gain 16
// (7 + 16 = 23), and the tip limit goes from 63 to 127, one short of 64 and 128 for the closing
// zero.
INSTANTIATE_TEST_SUITE_P(Shells, XTrayVersion,
                         ::testing::Values(VersionCase{0, 88, 7, 63}, VersionCase{4, 88, 7, 63},
                                           VersionCase{5, 488, 23, 127},
                                           VersionCase{6, 488, 23, 127}));

TEST_F(XTrayTest, IconAndTooltipBeforeCreateAreNotKept) {
    xTray tray(shell);
    tray.SetIcon(QIcon(QPixmap(16, 16)));
    tray.SetTooltip(QStringLiteral("Kordaxi"));
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_EQ(tray.Tooltip(), "");
    tray.Create(&owner);
    // The later Create() must not bring back values that were set while there was no icon.
    EXPECT_TRUE(shell.Icon()->hIcon.isNull());
    EXPECT_EQ(tray.Tooltip(), "");
    EXPECT_EQ(tray.Icon(), 0);
}

TEST_F(XTrayTest, IconIsSentToTheShell) {
    xTray tray(shell);
    tray.Create(&owner);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    tray.SetIcon(QIcon(picture));
    ASSERT_TRUE(shell.Icon().has_value());
    EXPECT_FALSE(shell.Icon()->hIcon.isNull());
    EXPECT_EQ(shell.calls.back().message, NIM_MODIFY);
    EXPECT_EQ(tray.Icon(), 0);  // never handed back
}

TEST_F(XTrayTest, ASecondCreateAddsNoSecondIcon) {
    xTray tray(shell);
    QWidget otherOwner;
    tray.Create(&owner);
    tray.Create(&otherOwner);
    EXPECT_EQ(Calls(NIM_ADD), 1u);
    // The second call is ignored as a whole, so the first owner stays.
    EXPECT_EQ(tray.frmOwner(), &owner);
}

TEST_F(XTrayTest, DestroyTwiceDeletesOnce) {
    xTray tray(shell);
    tray.Create(&owner);
    EventCounts events(tray);
    tray.Destroy();
    tray.Destroy();
    EXPECT_EQ(Calls(NIM_DELETE), 1u);
    EXPECT_FALSE(tray.IconAdded());
    EXPECT_EQ(tray.frmOwner(), nullptr);
    EXPECT_FALSE(owner.hasMouseTracking());           // as the owner was before
    // Imitates a notification that was under way when the icon was removed; the former owner must
    // no longer pass it on as a signal.
    PostTrayNotification(&owner, WM_MOUSEMOVE, 513);  // a late notification
    Deliver();
    EXPECT_EQ(events.Total(), 0);
}

TEST_F(XTrayTest, TeardownRemovesTheIcon) {
    auto tray = std::make_unique<xTray>(shell);
    tray->Create(&owner);
    tray.reset();
    EXPECT_EQ(Calls(NIM_DELETE), 1u);
    EXPECT_FALSE(shell.Icon().has_value());
}

// After a refused add there is no icon, so SetIcon(), SetTooltip() and Destroy() may not reach the
// shell: the single recorded call is the add itself.
TEST_F(XTrayTest, AFailedAddLeavesNothingToChange) {
    shell.succeed = false;
    xTray tray(shell);
    tray.Create(&owner);
    EXPECT_FALSE(tray.IconAdded());
    tray.SetIcon(QIcon(QPixmap(16, 16)));
    tray.SetTooltip(QStringLiteral("Kordaxi"));
    tray.Destroy();
    EXPECT_EQ(shell.calls.size(), 1u);
    // A later Create tries again.
    shell.succeed = true;
    tray.Create(&owner);
    EXPECT_TRUE(tray.IconAdded());
}

TEST_F(XTrayTest, AFailedDeleteKeepsTheIconButDropsTheOwner) {
    xTray tray(shell);
    tray.Create(&owner);
    EventCounts events(tray);
    shell.succeed = false;
    tray.Destroy();
    // The tray still counts the icon as added because the shell still has it, although the owner
    // is already let go.
    EXPECT_TRUE(tray.IconAdded());
    EXPECT_EQ(tray.frmOwner(), nullptr);
    shell.succeed = true;
    // The fake still holds the icon and accepts the notification, but with no owner attached it
    // raises no signal.
    ASSERT_TRUE(shell.Notify(513));
    Deliver();
    EXPECT_EQ(events.Total(), 0);
}

void PrintTo(const Event& e, std::ostream* os) {
    *os << e.name;
}

class XTrayEvent : public XTrayTest, public ::testing::WithParamInterface<Event> {};

TEST_P(XTrayEvent, EachNumberRaisesExactlyItsEvent) {
    xTray tray(shell);
    tray.Create(&owner);
    EventCounts events(tray);
    ASSERT_TRUE(shell.Notify(GetParam().number));
    Deliver();
    // Comparing all ten counts shows both that the right signal came once and that no other came
    // with it.
    std::vector<int> expected;
    for (const Event& e : kEvents)
        expected.push_back(e.number == GetParam().number ? 1 : 0);
    EXPECT_EQ(events.Counts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Numbers, XTrayEvent, ::testing::ValuesIn(kEvents));

TEST_F(XTrayTest, OtherNumbersAndRealPointerMovesRaiseNothing) {
    xTray tray(shell);
    tray.Create(&owner);
    EventCounts events(tray);
    // Numbers next to the used ranges: 512 just below the button events, 519 and 520 just above
    // them, 1024 and 1025 below the balloon events and 1030 above them.
    for (std::uint32_t n : {512u, 519u, 520u, 1024u, 1025u, 1030u, 0u})
        ASSERT_TRUE(shell.Notify(n));
    Deliver();
    for (int x = 0; x <= owner.width(); ++x)
        PointerMove(owner, x);
    // The whole part equals the number of LButtonDown, so a real move there must still be told
    // apart from a notification.
    PointerMove(owner, 513.25);
    EXPECT_EQ(events.Total(), 0);
}

TEST_F(XTrayTest, BalloonsNeedVersion5AndAnIcon) {
    xTray tray(shell);
    tray.ShowBalloon(QStringLiteral("text"), QStringLiteral("title"), NIIF_INFO);
    EXPECT_TRUE(shell.calls.empty());

    tray.Create(&owner);
    tray.ShowBalloon(QString(300, QLatin1Char('t')), QString(100, QChar(0x0416)), NIIF_WARNING);
    // Refers to the latest recorded call, so it is read only before HideBalloon() adds the next.
    const NotifyIconData& shown = shell.calls.back().data;
    EXPECT_EQ(shell.calls.back().message, NIM_MODIFY);
    // The text of 300 is cut to 255 and the title of 100 to 63. Byte 0xC6 is the Cyrillic letter
    // of the title in Windows-1251.
    EXPECT_EQ(RecordText(shown.szInfo.data(), shown.szInfo.size()), std::string(255, 't'));
    EXPECT_EQ(RecordText(shown.szInfoTitle.data(), shown.szInfoTitle.size()),
              std::string(63, '\xC6'));
    EXPECT_EQ(shown.dwInfoFlags, NIIF_WARNING);

    tray.HideBalloon();
    // Hiding is done by sending an empty balloon text, which makes the third call after the add
    // and the show.
    EXPECT_EQ(shell.calls.back().data.szInfo[0], '\0');
    EXPECT_EQ(shell.calls.size(), 3u);

    // On a version 4 shell neither showing nor hiding a balloon may make a call, so only the add
    // is recorded.
    FakeTrayShell oldShell(4);
    xTray oldTray(oldShell);
    oldTray.Create(&owner);
    oldTray.ShowBalloon(QStringLiteral("text"), QStringLiteral("title"), NIIF_INFO);
    oldTray.HideBalloon();
    EXPECT_EQ(oldShell.calls.size(), 1u);
}

TEST_F(XTrayTest, PicToIcoMakesTheMaskColourTransparent) {
    QImage image(8, 8, QImage::Format_RGB32);
    // Red, with a blue lower right quarter from (4, 4) on. The block cut at (2, 2) of size 6 × 6
    // therefore has red at its (0, 0) and blue at its (5, 5).
    image.fill(qRgb(255, 0, 0));
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    QLabel source;
    source.setPixmap(QPixmap::fromImage(image));
    source.resize(8, 8);

    xTray tray(shell);
    EXPECT_TRUE(tray.PicToIco(0, 0, 8, 8, -1).isNull());  // no source picture
    tray.SourceOfIconsPic = &source;

    // -1: the top-left pixel's colour, red here.
    const QImage byCorner = tray.PicToIco(2, 2, 6, 6, -1).pixmap(6, 6).toImage();
    ASSERT_EQ(byCorner.size(), QSize(6, 6));
    EXPECT_EQ(qAlpha(byCorner.pixel(0, 0)), 0);
    EXPECT_EQ(byCorner.pixel(5, 5), qRgb(0, 0, 255));

    // 0x00BBGGRR: blue.
    const QImage byColour = tray.PicToIco(2, 2, 6, 6, 0x00FF0000).pixmap(6, 6).toImage();
    EXPECT_EQ(byColour.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(byColour.pixel(5, 5)), 0);
}

// The real notification area: the icon's activations come back as the ten events.
TEST(SystemTrayShell, ActivationsBecomeTheShellsMouseMessages) {
    // Declared before the tray, so it is still there when the tray is destroyed.
    SystemTrayShell shell;
    QWidget owner;
    owner.resize(37, 25);
    xTray tray(shell);
    tray.Create(&owner);
    ASSERT_TRUE(tray.IconAdded());
    // The shell's one icon, the one the notification area shows.
    const QList<QSystemTrayIcon*> icons = shell.findChildren<QSystemTrayIcon*>();
    ASSERT_EQ(icons.size(), 1);
    QSystemTrayIcon* icon = icons.front();

    QPixmap picture(16, 16);
    picture.fill(Qt::green);
    tray.SetIcon(QIcon(picture));
    EXPECT_FALSE(icon->icon().isNull());
    // 9 + 200 characters, longer than either tip limit, so the cut shows in the real icon's
    // tooltip.
    const QString title = QString::fromUtf8("Кордакси ") + QString(200, QLatin1Char('x'));
    tray.SetTooltip(title);
    EXPECT_EQ(icon->toolTip(), title.left(tray.TipLimit()));

    EventCounts events(tray);
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    Deliver();
    // One Trigger stands for a full click and yields both the button down and the button up.
    EXPECT_EQ(events.Counts(), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT icon->activated(QSystemTrayIcon::Context);
    Q_EMIT icon->messageClicked();
    Deliver();
    // Counts add up since the EventCounts was made. The double click adds LButtonUp and
    // LButtonDblClk but no second LButtonDown, Context gives the right button's down and up, and
    // the clicked message gives BalloonUserClick.
    EXPECT_EQ(events.Counts(), (std::vector<int>{1, 2, 1, 1, 1, 0, 0, 0, 0, 1}));

    // A second icon for the same window and id is refused.
    EXPECT_FALSE(shell.NotifyIcon(NIM_ADD, tray.Record()));
    tray.Destroy();
    EXPECT_FALSE(tray.IconAdded());
    // Checked with no Deliver() in between, so the icon object must be gone as soon as Destroy()
    // returns.
    EXPECT_TRUE(shell.findChildren<QSystemTrayIcon*>().isEmpty());
    EXPECT_FALSE(shell.NotifyIcon(NIM_MODIFY, tray.Record()));
}

}  // namespace
