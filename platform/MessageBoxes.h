#pragma once

#include <QString>

class QWidget;

enum class MessageBoxAnswer { Ok, Yes, No, Cancel };

// The program's message boxes: modal, with the given caption.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // Buttons Yes, No and Cancel, Yes the default; closing the box answers Cancel.
    virtual MessageBoxAnswer AskYesNoCancel(QWidget* parent, const QString& text,
                                            const QString& caption) = 0;
    // One OK button and the information icon; returns when the box is closed.
    virtual void ShowInformation(QWidget* parent, const QString& text, const QString& caption) = 0;
    // One OK button and the warning icon; returns when the box is closed.
    virtual void ShowWarning(QWidget* parent, const QString& text, const QString& caption) = 0;
};

// QMessageBox.
class QtMessageBoxes final : public MessageBoxes {
  public:
    MessageBoxAnswer AskYesNoCancel(QWidget* parent, const QString& text,
                                    const QString& caption) override;
    void ShowInformation(QWidget* parent, const QString& text, const QString& caption) override;
    void ShowWarning(QWidget* parent, const QString& text, const QString& caption) override;
};
