/*
 * Drives a line edit that has been turned into a stepped number box through real key, mouse and
 * input-method events, and checks its text, selection and properties. The fixture shows one window
 * with one box and records each text change along with two properties as they stand in the middle
 * of the write, so a test can see the order inside a write. Most tests start from the fixture's
 * Attach, which empties that record once the first write is over. The speed-up counter read by
 * LineScrollCount is shared by all boxes, so a held arrow counts on until a release or another
 * attach sets it back to 1.
 */
#include "support/TextNumeric.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Property lookup goes by exact text, so these must match the attached names letter for letter; a
// mistyped name would read as absent and let the detach check pass for nothing. A property newly
// added by attaching belongs here too.
const char* const kProperties[] = {"OldWndProc",
                                   "TextObjPtr",
                                   "TextValMin",
                                   "TextValMax",
                                   "TextValLarge",
                                   "TextValLast",
                                   "TextInpupChartersCode",
                                   "TextCTextBoxPtr"};

// What the owner's change handler sees while a write runs.
struct Change {
    QString text;
    // "TrueChange" while a write changes the number, empty when the number stays or the edit does
    // not come from a step or attach.
    QString tag;
    // TextValLast as it stands during the signal, one write behind the text: a step from 10 to 5
    // records 10 here.
    int lastBefore;
};

// A window with one text box, shown, whose change handler records every change.
class TextNumericTest : public ::testing::Test {
  protected:
    TextNumericTest() {
        window.resize(200, 60);
        box = new QLineEdit(QStringLiteral("Text2"), &window);
        box->setGeometry(10, 10, 60, 21);
        window.show();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Sender and receiver share a thread, so the lambda runs inside the write itself and reads
        // the properties before the write has finished.
        QObject::connect(box, &QLineEdit::textChanged, box, [this](const QString& text) {
            changes.push_back(
                {text, box->property("Tag").toString(), box->property("TextValLast").toInt()});
        });
    }

    // The text goes in first, since attaching takes its starting number from it. Both setText and
    // the attach can signal, hence the clearing at the end: afterwards the record holds only what
    // the test itself causes.
    void Attach(const QString& text, int minValue, int maxValue, int step = 1) {
        box->setText(text);
        AttachNumericBox(box, 2, minValue, maxValue, step, nullptr);
        changes.clear();
    }

    // Searched for on each call rather than kept, so it gives null once detaching has removed the
    // scroll bar.
    QScrollBar* Arrows() const { return box->findChild<QScrollBar*>(); }

    // The top arrow held down and kept down by the scroll bar's repeat, count steps in all.
    void HoldTopArrow(int count) {
        // The press already makes the first step, which leaves count - 1 for Repeat. Triggering
        // those directly keeps the number of steps independent of the repeat timer.
        QScrollBar* arrows = Arrows();
        QTest::mousePress(arrows, Qt::LeftButton, {}, QPoint(arrows->width() / 2, 2));
        Repeat(count - 1);
    }
    // The steps the scroll bar's own repeat makes while the arrow stays down.
    void Repeat(int count) {
        // Subtracting is the upward direction of a vertical scroll bar, so this action raises the
        // number.
        for (int i = 0; i < count; ++i)
            Arrows()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    }
    void Release() {
        QScrollBar* arrows = Arrows();
        QTest::mouseRelease(arrows, Qt::LeftButton, {}, QPoint(arrows->width() / 2, 2));
    }

    // toInt gives 0 for a text that is not wholly a number, so compare the text itself where
    // letters may be left in the box.
    int Value() const { return box->text().toInt(); }

    QWidget window;
    // Owned by the window as its child; never deleted here.
    QLineEdit* box;
    std::vector<Change> changes;
};

TEST_F(TextNumericTest, AttachWritesTheClampedValueWithTheWholeTextSelected) {
    // Called directly because the fixture's Attach would throw away the first write, which is what
    // is checked here. The 0 read from the text is lifted to the minimum 1, so the number changes.
    AttachNumericBox(box, 2, 1, 65, 1, nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, "1");
    EXPECT_EQ(changes[0].tag, "TrueChange");  // "Text2" read as 0 before the write
    EXPECT_EQ(changes[0].lastBefore, 0);
    EXPECT_EQ(box->text(), "1");
    EXPECT_EQ(box->selectedText(), "1");
    // The tag lives only as long as the write; code that looks after the signal finds it empty.
    EXPECT_EQ(box->property("Tag").toString(), "");

    EXPECT_EQ(box->property("TextValLast").toInt(), 1);
    EXPECT_EQ(box->property("TextValMin").toInt(), 1);
    EXPECT_EQ(box->property("TextValMax").toInt(), 65);
    EXPECT_EQ(box->property("TextValLarge").toInt(), 1);
    EXPECT_EQ(box->property("TextInpupChartersCode").toInt(), 2);
    EXPECT_EQ(box->property("TextObjPtr").value<QObject*>(), box);
    EXPECT_TRUE(box->property("OldWndProc").isValid());
    // A stored null pointer and a missing property both convert to nullptr, so validity is checked
    // first.
    EXPECT_TRUE(box->property("TextCTextBoxPtr").isValid());
    EXPECT_EQ(box->property("TextCTextBoxPtr").value<QObject*>(), nullptr);
    ASSERT_NE(Arrows(), nullptr);
    EXPECT_TRUE(Arrows()->isVisible());
    // 1 is the counter's resting value; steps of a held arrow count up from there.
    EXPECT_EQ(LineScrollCount(), 1);
}

TEST_F(TextNumericTest, UpAndDownStepByTheStepUnit) {
    Attach(QStringLiteral("10"), 1, 65, 5);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "15");
    QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);  // modifiers are not looked at
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->text(), "5");
    EXPECT_EQ(box->selectedText(), "5");
    ASSERT_EQ(changes.size(), 3u);
    for (const Change& c : changes)
        EXPECT_EQ(c.tag, "TrueChange");
    EXPECT_EQ(changes[2].lastBefore, 10);  // the handler runs before the value is recorded
}

TEST_F(TextNumericTest, UpAtTheMaximumRewritesTheSameNumber) {
    Attach(QStringLiteral("65"), 1, 65);
    // Moving the cursor drops the selection left by attaching, so the selection found below must
    // come from the step. 65 + 1 is cut back to 65, and setText with an equal text emits nothing
    // by itself, so the one record shows that the owner is told all the same.
    box->setCursorPosition(0);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "65");
    EXPECT_EQ(box->selectedText(), "65");
    // The owner hears of the write as of any other, with no "TrueChange": the value stayed.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, "65");
    EXPECT_EQ(changes[0].tag, "");
    EXPECT_EQ(changes[0].lastBefore, 65);
    EXPECT_EQ(box->property("Tag").toString(), "");
}

TEST_F(TextNumericTest, AttachToABoxInRangeStillTellsTheOwner) {
    box->setText(QStringLiteral("30"));
    // The setText above signals as well; without clearing, the count below would be 2.
    changes.clear();
    AttachNumericBox(box, 2, 5, 150, 1, nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, "30");
    EXPECT_EQ(changes[0].tag, "");
    EXPECT_EQ(box->selectedText(), "30");
}

// Keys that would put a character into the box.
struct Typed {
    const char* name;
    // 0 means no key click; such a row works through its text alone.
    int key;
    Qt::KeyboardModifiers modifiers;
    // UTF-8; each character is sent as a key press of its own. Empty for rows that only click a
    // key.
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. A failure then shows the name instead of raw bytes.
void PrintTo(const Typed& t, std::ostream* os) {
    *os << t.name;
}

class TextNumericTyping : public TextNumericTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(TextNumericTyping, ChangesNothing) {
    Attach(QStringLiteral("7"), 1, 65);
    QApplication::clipboard()->setText(QStringLiteral("42"));
    // Puts the cursor behind the 7 with nothing selected, so whatever slips through shows:
    // Backspace would leave an empty box, a pasted clipboard "742".
    box->setCursorPosition(1);
    if (GetParam().key)
        QTest::keyClick(box, static_cast<Qt::Key>(GetParam().key), GetParam().modifiers);
    // Letters of any alphabet arrive with their character as the event's text, the way a
    // keyboard layout delivers them.
    for (const QChar c : QString::fromUtf8(GetParam().text)) {
        // Letter key codes are those of the capital, while the event's text keeps the case as
        // typed.
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
    EXPECT_EQ(box->text(), "7");
    // Needed beside the text check, as a rewrite of the same "7" would otherwise go unnoticed.
    EXPECT_TRUE(changes.empty());
}

// Backspace, Return and Ctrl with a letter must be dropped just as digits and letters are; ASCII
// gives them control codes, 22 for Ctrl+V.
INSTANTIATE_TEST_SUITE_P(
    Keys, TextNumericTyping,
    ::testing::Values(Typed{"Digit", Qt::Key_5, Qt::NoModifier, ""},
                      Typed{"Letter", Qt::Key_A, Qt::NoModifier, ""},
                      Typed{"Backspace", Qt::Key_Backspace, Qt::NoModifier, ""},
                      Typed{"CtrlBackspace", Qt::Key_Backspace, Qt::ControlModifier, ""},
                      Typed{"Space", Qt::Key_Space, Qt::NoModifier, ""},
                      Typed{"Minus", Qt::Key_Minus, Qt::NoModifier, ""},
                      Typed{"KeypadDigit", Qt::Key_5, Qt::KeypadModifier, ""},
                      Typed{"Return", Qt::Key_Return, Qt::NoModifier, ""},
                      Typed{"CtrlV", Qt::Key_V, Qt::ControlModifier, ""},  // a character here
                      Typed{"CtrlX", Qt::Key_X, Qt::ControlModifier, ""},
                      Typed{"CtrlZ", Qt::Key_Z, Qt::ControlModifier, ""},
                      Typed{"CtrlA", Qt::Key_A, Qt::ControlModifier, ""},
                      Typed{"CyrillicAndDigit", 0, Qt::NoModifier, "Жж9"}));

TEST_F(TextNumericTest, ATypedCharacterFromAnInputMethodIsDroppedToo) {
    Attach(QStringLiteral("7"), 1, 65);
    // Committed text arrives without a key press, so filtering key events alone would miss it.
    // Attaching leaves the 7 selected, and a commit that got through would replace it with 3.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("3"));
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(box->text(), "7");
}

TEST_F(TextNumericTest, KeysWithoutACharacterAndPasteReachTheBox) {
    Attach(QStringLiteral("25"), 1, 65);
    // Home also drops the selection; with "25" still selected, Delete would empty the box instead
    // of removing only the 2.
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->text(), "5");
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Left);
    EXPECT_EQ(box->cursorPosition(), 0);

    // The context menu's paste and Shift+Insert put text in, unfiltered and unclamped.
    QApplication::clipboard()->setText(QStringLiteral("9x"));
    box->setCursorPosition(1);
    box->paste();
    EXPECT_EQ(box->text(), "59x");
    box->setCursorPosition(0);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(box->text(), "9x59x");
    for (const Change& c : changes)
        EXPECT_EQ(c.tag, "");

    // The next step reads the leading number and clamps.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->text(), "8");
    box->setText(QStringLiteral("x"));
    // With no leading number the step starts from 0, not from the last value 8, so the result is 0
    // + 1 = 1.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "1");
}

// A step from a text: the leading number plus delta, nearest whole number with halves to the
// even one, clamped to 0 .. 100; a number beyond 32 bits keeps the last value (here 50).
struct StepCase {
    const char* name;
    const char* text;
    int delta;
    // Expected alike from the return value, the text and TextValLast.
    int written;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class TextNumericStep : public TextNumericTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(TextNumericStep, ReadsRoundsAndClamps) {
    // Leaves 50 as the last value. The setText after it goes past the stepping code, so
    // TextValLast stays at 50 while the text is already the case's own.
    Attach(QStringLiteral("50"), 0, 100);
    box->setText(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(StepNumericBox(box, GetParam().delta, 1), GetParam().written);
    EXPECT_EQ(Value(), GetParam().written);
    EXPECT_EQ(box->property("TextValLast").toInt(), GetParam().written);
}

// Rounding and clamping come after the addition. 12.5 + 1 = 13.5 gives 14, where rounding first
// would give 13; 250 - 100 = 150 gives 100, where clamping first would give 0. In the overflow
// rows the number itself fits 32 bits and only the sum does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextNumericStep,
    ::testing::Values(StepCase{"HalfDownToEven", "12.5", -1, 12},
                      StepCase{"HalfUpToEven", "12.5", 1, 14}, StepCase{"HalfAlone", "12.5", 0, 12},
                      StepCase{"BlanksSkipped", " 4 2abc", 0, 42}, StepCase{"Empty", "", 3, 3},
                      StepCase{"NoNumber", "abc", -1, 0}, StepCase{"BelowMinimum", "-7", 0, 0},
                      StepCase{"AboveMaximum", "250", -100, 100},
                      StepCase{"Beyond32Bits", "99999999999", -1, 50},
                      StepCase{"OverflowUp", "2147483647", 1, 50},
                      StepCase{"OverflowDown", "-2147483648", -1, 50}));

TEST_F(TextNumericTest, TheSelectionModes) {
    Attach(QStringLiteral("50"), 0, 100);
    // Mode 0 puts the cursor at the start, 2 at the end, and 1 selects the whole text. Each call
    // also steps by one, from 50 to 54 over the test.
    StepNumericBox(box, 1, 0);
    EXPECT_FALSE(box->hasSelectedText());
    EXPECT_EQ(box->cursorPosition(), 0);
    StepNumericBox(box, 1, 2);
    EXPECT_FALSE(box->hasSelectedText());
    EXPECT_EQ(box->cursorPosition(), 2);
    StepNumericBox(box, 1, 1);
    EXPECT_EQ(box->selectedText(), "53");
    StepNumericBox(box, 1, 7);  // other modes leave the selection as the write left it
    EXPECT_EQ(box->text(), "54");
    EXPECT_FALSE(box->hasSelectedText());
}

TEST_F(TextNumericTest, AHeldScrollArrowSpeedsUpUntilReleased) {
    Attach(QStringLiteral("5"), 1, 1000);
    HoldTopArrow(21);
    std::vector<int> values;
    for (const Change& c : changes)
        values.push_back(c.text.toInt());
    std::vector<int> expected;
    // The first 19 steps go by 1, from 5 to 24; the 20th and 21st go by 3.
    for (int v = 6; v <= 24; ++v)
        expected.push_back(v);
    expected.push_back(27);
    expected.push_back(30);
    EXPECT_EQ(values, expected);
    // The resting 1 plus 21 steps.
    EXPECT_EQ(LineScrollCount(), 22);

    // Still held: 18 more steps of 3, then 20 each of 7, 10 and 20, then 30 at a time.
    Repeat(18);
    // 30 + 18 · 3 = 84, which completes 20 steps of 3 with the two made above.
    EXPECT_EQ(Value(), 84);
    Repeat(20);
    EXPECT_EQ(Value(), 224);
    Repeat(20);
    EXPECT_EQ(Value(), 424);
    Repeat(20);
    EXPECT_EQ(Value(), 824);
    Repeat(1);
    EXPECT_EQ(Value(), 854);
    Repeat(6);
    // 854 + 6 · 30 = 1034, cut to 1000.
    EXPECT_EQ(Value(), 1000);  // capped at the maximum

    Release();
    EXPECT_EQ(LineScrollCount(), 1);
    QScrollBar* arrows = Arrows();
    // Three pixels above the lower edge lies the bottom arrow. Had the release not reset the
    // counter, this step would take off 30 instead of 1.
    QTest::mousePress(arrows, Qt::LeftButton, {},
                      QPoint(arrows->width() / 2, arrows->height() - 3));
    EXPECT_EQ(Value(), 999);  // the bottom arrow, one step again
    QTest::mouseRelease(arrows, Qt::LeftButton, {},
                        QPoint(arrows->width() / 2, arrows->height() - 3));
    EXPECT_EQ(LineScrollCount(), 1);
}

TEST_F(TextNumericTest, KeysNeverSpeedUp) {
    Attach(QStringLiteral("5"), 1, 1000);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(box, Qt::Key_Up);
    // A held arrow would have reached 57 after 30 steps: 19 by 1 and 11 by 3.
    EXPECT_EQ(Value(), 35);
}

TEST_F(TextNumericTest, PageClicksAndTheThumbDoNotStep) {
    Attach(QStringLiteral("5"), 1, 1000);
    QScrollBar* arrows = Arrows();
    // What clicks in the trough and dragging the thumb produce; only the single-step actions of
    // the arrows may change the number.
    for (auto action : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepSub,
                        QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderToMaximum,
                        QAbstractSlider::SliderMove})
        arrows->triggerAction(action);
    EXPECT_EQ(box->text(), "5");
    EXPECT_TRUE(changes.empty());
}

TEST_F(TextNumericTest, AttachRestartsTheSpeedUpForAllBoxes) {
    Attach(QStringLiteral("5"), 1, 1000);
    HoldTopArrow(30);
    EXPECT_EQ(LineScrollCount(), 31);
    // Destroyed at the end of the test, before the window, and so taken off its parent's child
    // list in time not to be deleted twice.
    QLineEdit other(&window);
    AttachNumericBox(&other, 2, 5, 150, 1, nullptr);
    // The first box's arrow is still down here, so it is the attach and not a release that resets
    // the count.
    EXPECT_EQ(LineScrollCount(), 1);
    EXPECT_EQ(other.text(), "5");
    Release();
}

TEST_F(TextNumericTest, ASecondAttachChangesNothing) {
    Attach(QStringLiteral("10"), 1, 65);
    QObject companion;
    // Each argument differs from the first attach, so one that took effect would show: 10 would
    // rise to 100, a step would add 5, the limit would be 200 and the companion would not be null.
    AttachNumericBox(box, 3, 100, 200, 5, &companion);
    EXPECT_EQ(box->text(), "10");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(box->findChildren<QScrollBar*>().size(), 1);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "11");
    box->setText(QStringLiteral("150"));
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "65");
    EXPECT_EQ(box->property("TextCTextBoxPtr").value<QObject*>(), nullptr);
}

TEST_F(TextNumericTest, DetachGivesTheBoxBackAsItWas) {
    const QMargins margins = box->textMargins();
    Attach(QStringLiteral("10"), 1, 65);
    EXPECT_NE(box->textMargins(), margins);  // room for the arrows
    DetachNumericBox(box);
    for (const char* name : kProperties)
        EXPECT_FALSE(box->property(name).isValid()) << name;
    EXPECT_EQ(Arrows(), nullptr);
    EXPECT_EQ(box->textMargins(), margins);

    // Drops the selection that attaching left; otherwise the typed text would replace the 10
    // instead of following it.
    box->setCursorPosition(2);
    QTest::keyClicks(box, QStringLiteral("x5"));
    EXPECT_EQ(box->text(), "10x5");
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "10x5");

    DetachNumericBox(box);  // a plain box: nothing happens
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "10x");
    AttachNumericBox(box, 2, 1, 65, 1, nullptr);  // and it can be filtered again
    EXPECT_EQ(box->text(), "10");
}

TEST_F(TextNumericTest, AFilteredBoxCanBeDestroyed) {
    // The chart window never detaches; its box goes with the window.
    auto chart = std::make_unique<QWidget>();
    auto* hourWidth = new QLineEdit(QStringLiteral("30"), chart.get());
    AttachNumericBox(hourWidth, 2, 5, 150, 1, nullptr);
    // A QPointer turns null when its object dies, which proves that the scroll bar went with the
    // box.
    QPointer<QScrollBar> arrows = hourWidth->findChild<QScrollBar*>();
    chart.reset();
    EXPECT_TRUE(arrows.isNull());

    auto* later = new QLineEdit(QStringLiteral("3"), &window);
    AttachNumericBox(later, 2, 5, 150, 1, nullptr);
    later->deleteLater();
    // Carries out the deferred deletion at once, without an event loop, while the box is still
    // filtered.
    QApplication::sendPostedEvents(later, QEvent::DeferredDelete);

    // A third box must still step normally after two attached ones have died.
    Attach(QStringLiteral("40"), 1, 65);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "41");
}

TEST_F(TextNumericTest, TheArrowsFollowTheBoxsSize) {
    Attach(QStringLiteral("10"), 1, 65);
    box->resize(120, 30);
    // Delivers events still queued after the resize before the geometry is read.
    QApplication::sendPostedEvents();
    const QRect arrows = Arrows()->geometry();
    EXPECT_LE(arrows.right(), 119);
    // The box was 60 wide, so a left edge beyond 60 shows that the arrows moved to the new right
    // side. The last column of a box 120 wide is 119.
    EXPECT_GT(arrows.left(), 60);
    EXPECT_GE(arrows.height(), 20);
}

}  // namespace
