#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/TrayShell.h"

// The notification area through QSystemTrayIcon. A click on an icon is reported as the left
// button's press and release, a double click as WM_LBUTTONDBLCLK and a release, the context
// request as the right button's press and release, the middle button likewise, and a click on a
// balloon as NIN_BALLOONUSERCLICK.
class SystemTrayShell final : public QObject, public TrayShell {
  public:
    explicit SystemTrayShell(QObject* parent = nullptr);
    ~SystemTrayShell() override;

    // 6 while the desktop has a notification area, 0 when it has none.
    std::int32_t GetVersion() override;
    bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) override;

  private:
    struct Entry;
    Entry* Find(const QWidget* window, std::uint32_t id) const;
    void Apply(Entry& entry, const NotifyIconData& data);

    std::vector<std::unique_ptr<Entry>> entries_;
};
