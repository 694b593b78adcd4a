#pragma once

#include <string>
#include <string_view>

#include "logs/cGMT.h"
#include "sample/minime.h"
#include "tests/doubles/LocalClock.h"

// A fresh folder per test, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);

// A local clock that says what the test tells it.
class FixedClock final : public LocalClock {
  public:
    FixedClock() = default;
    FixedClock(int year, int month, int day, int hour, int minute, int second) {
        Set(year, month, day, hour, minute, second);
    }
    void Set(int year, int month, int day, int hour, int minute, int second);
    void Set(LocalDateTime now) { now_ = now; }
    LocalDateTime Now() const override { return now_; }

  private:
    LocalDateTime now_;
};

// Windows-1251 bytes of a UTF-8 text, through the C library's iconv.
std::string To1251(std::string_view utf8);

// A sample with the five percentages and the given stamp.
minime MakeSample(double p1, double p2, double p3, double p4, double p5, double date = 0,
                  double time = 0);
