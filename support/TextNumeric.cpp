#include "support/TextNumeric.h"

#include <array>
#include <limits>

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include "logs/NumberText.h"
#include "support/LeadingNumber.h"

namespace {

constexpr char kOldWndProc[] = "OldWndProc";
constexpr char kTextObjPtr[] = "TextObjPtr";
constexpr char kTextValMin[] = "TextValMin";
constexpr char kTextValMax[] = "TextValMax";
constexpr char kTextValLarge[] = "TextValLarge";
constexpr char kTextValLast[] = "TextValLast";
constexpr char kTextInpupChartersCode[] = "TextInpupChartersCode";
constexpr char kTextCTextBoxPtr[] = "TextCTextBoxPtr";

constexpr std::array<const char*, 8> kProperties = {
    kOldWndProc,   kTextObjPtr,      kTextValMax, kTextValMin, kTextValLast, kTextInpupChartersCode,
    kTextValLarge, kTextCTextBoxPtr,
};

// The scroll codes of the arrows' notifications.
enum ScrollCode {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

std::int32_t g_lineScrollCount = 1;

std::int32_t Clamp32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int32_t ScrollFactor(std::int32_t count) {
    if (count < 20)
        return 1;
    if (count < 40)
        return 3;
    if (count < 60)
        return 7;
    if (count < 80)
        return 10;
    if (count < 100)
        return 20;
    return 30;
}

QEvent::Type ScrollEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// What the arrows tell the box, as the scroll bar of a window tells its window.
class ScrollEvent final : public QEvent {
  public:
    explicit ScrollEvent(ScrollCode code) : QEvent(ScrollEventType()), code_(code) {}
    ScrollCode Code() const { return code_; }

  private:
    ScrollCode code_;
};

// The vertical scroll bar shown inside the box's right edge; in a one-line box only its two
// arrows fit.
class NumericBoxArrows final : public QScrollBar {
  public:
    explicit NumericBoxArrows(QLineEdit* box) : QScrollBar(Qt::Vertical, box), box_(box) {
        setObjectName(QStringLiteral("NumericBoxArrows"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setRange(0, 100);
        setValue(50);
        oldMargins_ = box->textMargins();
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
            switch (action) {
                case SliderSingleStepSub:
                    Send(SB_LINEUP);
                    setSliderPosition(value());  // the arrows step the number, not the bar
                    break;
                case SliderSingleStepAdd:
                    Send(SB_LINEDOWN);
                    setSliderPosition(value());
                    break;
                case SliderPageStepSub:
                    Send(SB_PAGEUP);
                    break;
                case SliderPageStepAdd:
                    Send(SB_PAGEDOWN);
                    break;
                case SliderMove:
                    Send(SB_THUMBTRACK);
                    break;
                case SliderToMinimum:
                    Send(SB_TOP);
                    break;
                case SliderToMaximum:
                    Send(SB_BOTTOM);
                    break;
                default:
                    break;
            }
        });
        Place();
        show();
    }

    // Gives the box its margins back. Only for a detach: when the box itself is being destroyed
    // it is no longer a line edit by the time its children go, and must not be touched.
    void RestoreMargins() {
        if (box_)
            box_->setTextMargins(oldMargins_);
    }

    void Place() {
        if (!box_)
            return;
        const int frame = box_->hasFrame() ? box_->style()->pixelMetric(
                                                 QStyle::PM_DefaultFrameWidth, nullptr, box_)
                                           : 0;
        const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        setGeometry(box_->width() - frame - width, frame, width, box_->height() - 2 * frame);
        QMargins margins = oldMargins_;
        margins.setRight(oldMargins_.right() + width);
        box_->setTextMargins(margins);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QScrollBar::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            Send(SB_ENDSCROLL);
    }

  private:
    void Send(ScrollCode code) {
        if (!box_)
            return;
        ScrollEvent event(code);
        QCoreApplication::sendEvent(box_, &event);
    }

    QPointer<QLineEdit> box_;
    QMargins oldMargins_;
};

NumericBoxArrows* ArrowsOf(QWidget* window) {
    return window->findChild<NumericBoxArrows*>(QStringLiteral("NumericBoxArrows"),
                                                Qt::FindDirectChildrenOnly);
}

// A key that, on its way into a text box, would be a character: anything with printable text,
// the control characters of Backspace, Enter and Escape, and Ctrl with a letter. Tab is left
// to the window, which moves the focus with it.
bool IsCharacter(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            break;
    }
    const bool ctrl = key.modifiers() & Qt::ControlModifier;
    if (ctrl &&
        ((key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) || key.key() == Qt::Key_BracketLeft ||
         key.key() == Qt::Key_Backslash || key.key() == Qt::Key_BracketRight))
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// The box's event filter, standing for the box's window procedure: what it does not handle
// goes on to the box as before.
class NumericBoxProc final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->property(kOldWndProc).isValid())
            return false;
        const std::int64_t large = window->property(kTextValLarge).toInt();
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Up) {
                    StepNumericBox(window, Clamp32(large), 1);
                    return true;
                }
                if (key->key() == Qt::Key_Down) {
                    StepNumericBox(window, Clamp32(-large), 1);
                    return true;
                }
                return IsCharacter(*key);  // characters are dropped, other keys go on
            }
            case QEvent::InputMethod:
                return !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty();
            case QEvent::Resize:
                if (NumericBoxArrows* arrows = ArrowsOf(window))
                    arrows->Place();
                return false;
            default:
                break;
        }
        if (event->type() != ScrollEventType())
            return false;
        switch (static_cast<ScrollEvent*>(event)->Code()) {
            case SB_LINEUP:
            case SB_LINEDOWN: {
                const std::int64_t amount = large * ScrollFactor(g_lineScrollCount);
                const bool up = static_cast<ScrollEvent*>(event)->Code() == SB_LINEUP;
                StepNumericBox(window, Clamp32(up ? amount : -amount), 1);
                if (g_lineScrollCount < std::numeric_limits<std::int32_t>::max())
                    ++g_lineScrollCount;
                return true;
            }
            case SB_ENDSCROLL:
                g_lineScrollCount = 1;
                return true;
            default:
                return false;  // page clicks and the thumb do not step the value
        }
    }
};

NumericBoxProc* Proc() {
    static QPointer<NumericBoxProc> proc;
    if (!proc)
        proc = new NumericBoxProc(QCoreApplication::instance());
    return proc;
}

}  // namespace

void AttachNumericBox(QLineEdit* box, std::int32_t charsCode, std::int32_t minValue,
                      std::int32_t maxValue, std::int32_t step, QObject* companion) {
    if (!box || box->property(kOldWndProc).isValid())
        return;
    // Where messages the filter does not take go on to: the box's own event handling.
    box->setProperty(kOldWndProc, QVariant::fromValue<QObject*>(box));
    box->setProperty(kTextObjPtr, QVariant::fromValue<QObject*>(box));
    box->setProperty(kTextValLarge, step);
    box->setProperty(kTextCTextBoxPtr, QVariant::fromValue<QObject*>(companion));
    box->setProperty(kTextValMin, minValue);
    box->setProperty(kTextValMax, maxValue);
    box->setProperty(kTextInpupChartersCode, charsCode);
    box->setProperty(kTextValLast,
                     RoundToInt32(ParseLeadingNumber(box->text().toLatin1().toStdString()).value));
    StepNumericBox(box, 0, 1);
    box->installEventFilter(Proc());
    new NumericBoxArrows(box);
    g_lineScrollCount = 1;
}

void DetachNumericBox(QWidget* window) {
    if (!window)
        return;
    if (window->property(kOldWndProc).isValid()) {
        window->removeEventFilter(Proc());
        if (NumericBoxArrows* arrows = ArrowsOf(window)) {
            arrows->RestoreMargins();
            delete arrows;
        }
    }
    for (const char* name : kProperties)
        window->setProperty(name, QVariant());
}

std::int32_t StepNumericBox(QWidget* window, std::int32_t delta, std::int32_t selectionMode) {
    if (!window)
        return 0;
    // Every part that cannot be done is passed over; a missing property reads as 0. The
    // owner's change handler runs inside the write and may do anything, even delete the box.
    const QPointer<QWidget> guard(window);
    QPointer<QLineEdit> box =
        qobject_cast<QLineEdit*>(window->property(kTextObjPtr).value<QObject*>());
    const std::int32_t minValue = window->property(kTextValMin).toInt();
    const std::int32_t maxValue = window->property(kTextValMax).toInt();
    const std::int32_t last = window->property(kTextValLast).toInt();

    const std::string text = box ? box->text().toLatin1().toStdString() : std::string();
    const double sum = RoundHalfEven(ParseLeadingNumber(text).value + delta);
    std::int32_t value = last;
    if (sum >= std::numeric_limits<std::int32_t>::min() &&
        sum <= std::numeric_limits<std::int32_t>::max())
        value = static_cast<std::int32_t>(sum);
    if (value < minValue)
        value = minValue;
    else if (value > maxValue)
        value = maxValue;

    if (box && value != last)
        box->setProperty(kNumericBoxTag, QString::fromLatin1(kNumericBoxTrueChange));
    if (box) {
        const QString written = QString::number(value);
        // The owner hears of every write, the same number included (Up at the maximum still
        // restarts the poll timer, still redraws the chart); setText is silent then.
        const bool same = box->text() == written;
        box->setText(written);
        if (same && box)
            Q_EMIT box->textChanged(written);
    }
    if (!guard)
        return value;
    window->setProperty(kTextValLast, value);
    if (box) {
        box->setProperty(kNumericBoxTag, QString());
        const int length = static_cast<int>(box->text().size());
        switch (selectionMode) {
            case 0:
                box->deselect();
                box->setCursorPosition(0);
                break;
            case 1:
                box->setSelection(0, length);
                break;
            case 2:
                box->setCursorPosition(length);
                break;
            default:
                break;
        }
    }
    return value;
}

std::int32_t LineScrollCount() {
    return g_lineScrollCount;
}
