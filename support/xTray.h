#pragma once

#include <cstdint>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/TrayShell.h"

// One icon in the notification area. Its owner is a widget with a pixel scale: the shell
// reports the icon's mouse and balloon messages as pointer moves over the owner whose X is the
// message's number, and the moves whose X is one of the ten numbers below become the ten
// events. The owner must be narrower than 513 pixels so that a real pointer move never passes
// for one.
class xTray : public QObject {
    Q_OBJECT

  public:
    explicit xTray(TrayShell& shell, QObject* parent = nullptr);
    ~xTray() override;  // removes the icon if it is still there

    // Source picture for PicToIco.
    QPointer<QWidget> SourceOfIconsPic;

    // The shell's major version found at creation; 0 when it could not be found.
    std::int32_t ShellVersion() const { return shellVersion_; }
    // Longest tooltip kept: 63 characters before version 5, else 127.
    std::uint16_t TipLimit() const { return tipLimit_; }
    bool IconAdded() const { return iconAdded_; }
    QWidget* frmOwner() const { return owner_; }
    // The record sent with every call to the shell.
    const NotifyIconData& Record() const { return record_; }

    // Adds the icon, with owner as the window of its notifications; nothing while it is added.
    void Create(QWidget* Owner);
    // Always 0: the icon is not handed back.
    int Icon() const { return 0; }
    // Shows icon; nothing unless the icon is added.
    void SetIcon(const QIcon& icon);
    // The tooltip; empty while the icon is not added.
    QString Tooltip() const;
    // Keeps the first TipLimit characters; nothing unless the icon is added.
    void SetTooltip(const QString& text);
    // Removes the icon and stops listening to the owner; nothing unless the icon is added.
    void Destroy();
    // Version 5 and later with the icon added: the first 255 characters of Text and the first
    // 63 of Title in a balloon with Flags (NIIF_*) for its icon.
    void ShowBalloon(const QString& Text, const QString& Title, std::uint32_t Flags);
    void HideBalloon();
    // An icon from a rectangle of SourceOfIconsPic, in its pixels, with lMaskColor (0x00BBGGRR)
    // transparent; -1: the colour of the picture's top-left pixel. A null icon without a
    // source.
    QIcon PicToIco(int nLeft, int nTop, int nWidth, int nHeight, std::int32_t lMaskColor) const;

  Q_SIGNALS:
    void LButtonDown();
    void LButtonUp();
    void LButtonDblClk();
    void RButtonDown();
    void RButtonUp();
    void RButtonDblClk();
    void BalloonShow();
    void BalloonHide();
    void BalloonTimeout();
    void BalloonUserClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Modify();
    void DropOwner();

    TrayShell& shell_;
    std::int32_t shellVersion_ = 0;
    std::uint16_t tipLimit_ = 63;
    bool iconAdded_ = false;
    QPointer<QWidget> owner_;
    bool ownerTracked_ = false;  // whether the owner saw pointer moves before
    NotifyIconData record_;
};
