#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QIcon>
#include <QPointer>
#include <QWidget>

// The notification area of the desktop shell, spoken to the way the shell's own interface is:
// one record per icon, sent whole with every add, modify and delete. Texts in the record are
// Windows-1251 bytes ending in a NUL.

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_MODIFY = 1;
inline constexpr std::uint32_t NIM_DELETE = 2;

inline constexpr std::uint32_t NIF_MESSAGE = 0x01;
inline constexpr std::uint32_t NIF_ICON = 0x02;
inline constexpr std::uint32_t NIF_TIP = 0x04;
inline constexpr std::uint32_t NIF_INFO = 0x10;

// The record's size for shells before version 5 (a 64-byte tip and nothing after it) and from
// version 5 on.
inline constexpr std::uint32_t kNotifyIconDataSizeV4 = 88;
inline constexpr std::uint32_t kNotifyIconDataSizeV5 = 488;

// Messages the shell reports for an icon.
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x206;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x208;
inline constexpr std::uint32_t NIN_BALLOONSHOW = 0x402;
inline constexpr std::uint32_t NIN_BALLOONHIDE = 0x403;
inline constexpr std::uint32_t NIN_BALLOONTIMEOUT = 0x404;
inline constexpr std::uint32_t NIN_BALLOONUSERCLICK = 0x405;

// Balloon icons.
inline constexpr std::uint32_t NIIF_NONE = 0;
inline constexpr std::uint32_t NIIF_INFO = 1;
inline constexpr std::uint32_t NIIF_WARNING = 2;
inline constexpr std::uint32_t NIIF_ERROR = 3;

struct NotifyIconData {
    std::uint32_t cbSize = 0;
    QPointer<QWidget> hWnd;  // receives the icon's notifications
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;  // which of the fields below an add or modify takes
    std::uint32_t uCallbackMessage = 0;
    QIcon hIcon;
    std::array<char, 128> szTip{};
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    std::array<char, 256> szInfo{};
    std::uint32_t uTimeoutOrVersion = 0;
    std::array<char, 64> szInfoTitle{};
    std::uint32_t dwInfoFlags = 0;
};

// Puts at most limit bytes of text into a record field and ends them with a NUL.
template <std::size_t N>
void SetRecordText(std::array<char, N>& field, std::string_view text, std::size_t limit) {
    const std::size_t n = std::min({text.size(), limit, N - 1});
    std::copy_n(text.data(), n, field.data());
    field[n] = '\0';
}

// A record field's text up to its NUL, reading no more than size bytes.
std::string RecordText(const char* field, std::size_t size);

// Delivers a notification the way the shell does: the icon's callback message posted to its
// window, which for WM_MOUSEMOVE is a pointer move whose X is the notification's number.
void PostTrayNotification(QWidget* window, std::uint32_t callbackMessage,
                          std::uint32_t notification);

class TrayShell {
  public:
    virtual ~TrayShell() = default;
    // The shell's major version: 5 and above know balloons and 128-byte tips; 0 when the
    // shell cannot tell.
    virtual std::int32_t GetVersion() = 0;
    // NIM_ADD, NIM_MODIFY or NIM_DELETE with the record; true when the shell did it. Adding an
    // icon that is there already, or changing one that is not, fails.
    virtual bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) = 0;
};
