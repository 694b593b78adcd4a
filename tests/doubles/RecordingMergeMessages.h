#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "merger/MergeMessages.h"

// Keeps what would have been shown. The hook runs while the box would be up, so a test can
// look at the world as the user sees it then.
class RecordingMergeMessages final : public MergeMessages {
  public:
    struct Message {
        enum class Kind { Information, Warning };
        Kind kind;
        QString title;
        QString text;
    };

    void Information(const QString& title, const QString& text) override {
        Record({Message::Kind::Information, title, text});
    }
    void Warning(const QString& title, const QString& text) override {
        Record({Message::Kind::Warning, title, text});
    }

    std::vector<Message> shown;
    std::function<void(const Message&)> onShown;

  private:
    void Record(Message message) {
        shown.push_back(std::move(message));
        if (onShown)
            onShown(shown.back());
    }
};
