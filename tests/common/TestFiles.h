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

// Windows-1251 bytes of a UTF-8 text, through the C library's iconv.
std::string To1251(std::string_view utf8);

// A sample with the five percentages and the given stamp.
minime MakeSample(double p1, double p2, double p3, double p4, double p5, double date = 0,
                  double time = 0);
