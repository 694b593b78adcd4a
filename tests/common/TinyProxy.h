#pragma once

#include <memory>
#include <string>

#include "tests/common/ChildProgram.h"

// Debian's tinyproxy in the foreground on a free port of 127.0.0.1, taking clients from there
// only, its configuration and its log in the given folder. Ended with the test.
class TinyProxy {
  public:
    explicit TinyProxy(const std::string& folder);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // Whether it takes connections (waited for, within a bound), and why not.
    bool Up() const;
    std::string Why() const;

    int Port() const { return port_; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const;

  private:
    std::string folder_;
    int port_ = 0;
    std::unique_ptr<ChildProgram> process_;
};
