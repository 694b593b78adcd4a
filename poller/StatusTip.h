#pragma once

#include <array>
#include <cstddef>

#include <QString>

// The status label's tooltip: a few lines, each kept by the part of the window that knows it,
// shown in a fixed order; lines left empty are left out.
class StatusTip {
  public:
    enum class Line : std::size_t {
        Caption,     // the whole caption, while the label shows it cut
        FirstFetch,  // when the first fetch is due, until it begins
        FinalUrl,    // where the last fetch ended up after redirects
        Count
    };

    void Set(Line line, const QString& text) { lines_[static_cast<std::size_t>(line)] = text; }
    QString Get(Line line) const { return lines_[static_cast<std::size_t>(line)]; }
    QString Text() const;

  private:
    std::array<QString, static_cast<std::size_t>(Line::Count)> lines_;
};
