#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

// The detail window: the picked sample's local date and time and its five percentages. It has
// no behaviour of its own; the chart writes its text and shows it.
class miniinffrm : public QWidget {
    Q_OBJECT
  public:
    explicit miniinffrm(QWidget* parent = nullptr);

    QPlainTextEdit* Text1() const { return text1_; }
    // Lines separated by CR LF, as the chart builds them.
    void SetText(const QString& text);

  private:
    QPlainTextEdit* text1_;
};
