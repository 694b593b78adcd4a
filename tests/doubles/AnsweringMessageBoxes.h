/*
 * Takes the place of real message boxes in a test: each call is added to a list in the order made,
 * and a question returns at once with a preset answer.
 */
#pragma once

#include <vector>

#include <QString>

#include "platform/MessageBoxes.h"

// Answers without showing anything and remembers what it was asked.
class AnsweringMessageBoxes final : public MessageBoxes {
  public:
    enum class Kind { YesNoCancel, Information, Warning };
    struct Question {
        Kind kind;
        // The bare pointer as given, not owned.
        QWidget* parent;
        QString text;
        QString caption;
    };

    explicit AnsweringMessageBoxes(MessageBoxAnswer answer = MessageBoxAnswer::Cancel)
        : answer(answer) {}

    MessageBoxAnswer AskYesNoCancel(QWidget* parent, const QString& text,
                                    const QString& caption) override {
        asked.push_back({Kind::YesNoCancel, parent, text, caption});
        return answer;
    }
    void ShowInformation(QWidget* parent, const QString& text, const QString& caption) override {
        asked.push_back({Kind::Information, parent, text, caption});
    }
    void ShowWarning(QWidget* parent, const QString& text, const QString& caption) override {
        asked.push_back({Kind::Warning, parent, text, caption});
    }

    // Read at each question, so a test may change it between two of them; information and warning
    // boxes do not use it.
    MessageBoxAnswer answer;  // what every question is answered with
    std::vector<Question> asked;
};
