/*
 * Keeps one notification-area icon and turns the shell's messages about it into Qt signals. The
 * setters change the single record_ and Modify sends it whole, so the icon, tooltip and balloon
 * fields travel together. Create has to succeed first, since the setters do nothing while
 * iconAdded_ is false. In the other direction, the event filter that Create puts on the owner
 * reads message numbers from the X of its mouse moves.
 */
#include "support/xTray.h"

#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Windows-1251 uses one byte a character, so the byte limits of the record's text fields count
// characters too.
std::string To1251(const QString& text) {
    QStringEncoder to1251("windows-1251");
    return QByteArray(to1251(text)).toStdString();
}

}  // namespace

xTray::xTray(TrayShell& shell, QObject* parent) : QObject(parent), shell_(shell) {
    shellVersion_ = shell_.GetVersion();
    // A version of 0, when none was found, also falls under the shorter limit.
    tipLimit_ = shellVersion_ < 5 ? 63 : 127;
}

xTray::~xTray() {
    Destroy();
}

void xTray::Create(QWidget* Owner) {
    if (iconAdded_)
        return;
    // If adding the icon failed, the owner is still set. Trying again with the same one must not
    // save the tracking state anew, which would by then be the true set here.
    if (owner_ != Owner) {
        DropOwner();
        owner_ = Owner;
        if (owner_) {
            // The notifications come as pointer moves without a button, which a widget only
            // gets while it tracks the mouse.
            ownerTracked_ = owner_->hasMouseTracking();
            owner_->setMouseTracking(true);
            owner_->installEventFilter(this);
        }
    }

    const bool v5 = shellVersion_ >= 5;
    record_.cbSize = v5 ? kNotifyIconDataSizeV5 : kNotifyIconDataSizeV4;
    record_.hWnd = Owner;
    record_.uID = 1;
    // These flags stay in the record, so later NIM_MODIFY calls mark the same fields as valid.
    // Balloon fields are announced from version 5 on.
    record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | (v5 ? NIF_INFO : 0);
    record_.uCallbackMessage = WM_MOUSEMOVE;
    record_.hIcon = QIcon();
    record_.szTip[0] = '\0';
    iconAdded_ = shell_.NotifyIcon(NIM_ADD, record_);
}

void xTray::SetIcon(const QIcon& icon) {
    if (!iconAdded_)
        return;
    record_.hIcon = icon;
    Modify();
}

QString xTray::Tooltip() const {
    if (!iconAdded_)
        return {};
    QStringDecoder from1251("windows-1251");
    return from1251(
        QByteArray::fromStdString(RecordText(record_.szTip.data(), record_.szTip.size())));
}

void xTray::SetTooltip(const QString& text) {
    if (!iconAdded_)
        return;
    SetRecordText(record_.szTip, To1251(text), tipLimit_);
    Modify();
}

void xTray::Destroy() {
    if (!iconAdded_)
        return;
    if (shell_.NotifyIcon(NIM_DELETE, record_))
        iconAdded_ = false;
    DropOwner();
}

// Undoes what Create did to the owner, giving back its earlier mouse tracking. A widget destroyed
// meanwhile has already cleared the QPointer, and then there is nothing to undo.
void xTray::DropOwner() {
    if (owner_) {
        owner_->removeEventFilter(this);
        owner_->setMouseTracking(ownerTracked_);
    }
    owner_ = nullptr;
}

void xTray::ShowBalloon(const QString& Text, const QString& Title, std::uint32_t Flags) {
    if (!iconAdded_ || shellVersion_ < 5)
        return;
    SetRecordText(record_.szInfo, To1251(Text), 255);
    SetRecordText(record_.szInfoTitle, To1251(Title), 63);
    record_.dwInfoFlags = Flags;
    Modify();
}

void xTray::HideBalloon() {
    if (!iconAdded_ || shellVersion_ < 5)
        return;
    // An empty text sent with NIF_INFO is how the shell is told to take the balloon down.
    record_.szInfo[0] = '\0';
    Modify();
}

QIcon xTray::PicToIco(int nLeft, int nTop, int nWidth, int nHeight, std::int32_t lMaskColor) const {
    if (!SourceOfIconsPic || nWidth <= 0 || nHeight <= 0)
        return {};
    // The format without premultiplication keeps colours as they are, so they can be compared
    // exactly with the mask.
    const QImage picture =
        SourceOfIconsPic->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return {};
    QRgb mask;
    if (lMaskColor == -1) {
        mask = picture.pixel(0, 0);
    } else {
        const auto c = static_cast<std::uint32_t>(lMaskColor);
        // Red is the low byte: 0x00FF8000 gives red 0, green 128 and blue 255.
        mask = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    // Parts of the rectangle outside the picture come out as transparent pixels.
    QImage icon = picture.copy(nLeft, nTop, nWidth, nHeight);
    for (int y = 0; y < icon.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
        // Alpha is left out of the comparison; only the three colours decide.
        for (int x = 0; x < icon.width(); ++x)
            if (qRed(line[x]) == qRed(mask) && qGreen(line[x]) == qGreen(mask) &&
                qBlue(line[x]) == qBlue(mask))
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QIcon(QPixmap::fromImage(icon));
}

void xTray::Modify() {
    shell_.NotifyIcon(NIM_MODIFY, record_);
}

bool xTray::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_ && event->type() == QEvent::MouseMove) {
        // The shell's message number arrives as X; the comparison is on a single-precision
        // number, as the owner's pointer-move event carries it.
        const auto x = static_cast<float>(static_cast<QMouseEvent*>(event)->position().x());
        // Exact equality works because a float holds whole numbers of this size without rounding.
        if (x == 513.0f)
            Q_EMIT LButtonDown();
        else if (x == 514.0f)
            Q_EMIT LButtonUp();
        else if (x == 515.0f)
            Q_EMIT LButtonDblClk();
        else if (x == 516.0f)
            Q_EMIT RButtonDown();
        else if (x == 517.0f)
            Q_EMIT RButtonUp();
        else if (x == 518.0f)
            Q_EMIT RButtonDblClk();
        else if (x == 1026.0f)
            Q_EMIT BalloonShow();
        else if (x == 1027.0f)
            Q_EMIT BalloonHide();
        else if (x == 1028.0f)
            Q_EMIT BalloonTimeout();
        else if (x == 1029.0f)
            Q_EMIT BalloonUserClick();
    }
    // The move is not swallowed: the owner still receives it after the signal has been emitted.
    return QObject::eventFilter(watched, event);
}
