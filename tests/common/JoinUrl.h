#pragma once

#include <string>

#include "support/UrlParts.h"

// The parts of a split URL written out again: what the split took apart, back in its order,
// so a test can tell that the split dropped or moved nothing.
inline std::string JoinUrl(const UrlParts& parts) {
    std::string text(parts.scheme);
    text += "://";
    if (parts.hasUserInfo) {
        text += parts.userInfo;
        text += '@';
    }
    text += parts.hostPort;
    text += parts.path;
    if (parts.hasFragment) {
        text += '#';
        text += parts.fragment;
    }
    return text;
}
