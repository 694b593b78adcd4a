#pragma once

#include <optional>
#include <vector>

#include "platform/TrayShell.h"

// A notification area for tests: it reports the version it is given, remembers every call,
// holds at most the icons it was asked to add, and can be told to refuse. Notify stands in for
// the user's clicks.
class FakeTrayShell final : public TrayShell {
  public:
    struct Call {
        std::uint32_t message;
        NotifyIconData data;
    };

    explicit FakeTrayShell(std::int32_t version = 6) : version(version) {}

    std::int32_t GetVersion() override { return version; }
    bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) override;

    // The record of the icon that is there now.
    const std::optional<NotifyIconData>& Icon() const { return icon_; }
    // Posts the notification to the icon's window as the shell does; false when there is no icon
    // or it asked for none.
    bool Notify(std::uint32_t notification) const;

    std::int32_t version;
    bool succeed = true;  // false: every call fails and changes nothing
    std::vector<Call> calls;

  private:
    std::optional<NotifyIconData> icon_;
};
