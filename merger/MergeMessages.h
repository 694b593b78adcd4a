#pragma once

#include <QString>

// What the merger tells its user: a message box with one OK button, waited for.
class MergeMessages {
  public:
    virtual ~MergeMessages() = default;
    virtual void Information(const QString& title, const QString& text) = 0;
    virtual void Warning(const QString& title, const QString& text) = 0;
};

// The real boxes, owned by the active window.
class BoxMergeMessages final : public MergeMessages {
  public:
    void Information(const QString& title, const QString& text) override;
    void Warning(const QString& title, const QString& text) override;
};
