#pragma once

#include <sys/types.h>

#include <string>

// A session bus of the test's own: dbus-daemon on a socket in folder, until the end.
class SessionBus {
  public:
    explicit SessionBus(const std::string& folder);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Running() const { return pid_ > 0 && !address_.empty(); }
    // "unix:path=...": what DBUS_SESSION_BUS_ADDRESS is set to.
    const std::string& Address() const { return address_; }
    const std::string& Error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
    std::string error_;
};
