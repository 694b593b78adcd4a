#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QTextOption>

// A read-only text box for rows "name<tabs>number": whatever the names' widths, every row's
// number begins at one x, the first box tab stop past the widest name, or a digit's width past
// it where that stop comes sooner. The text keeps its tabs as given. Where one list of tab
// stops can place every row (a row with more tabs has a narrower name), the box's tab stops are
// set from the names as they measure; otherwise each row is laid out with stops of its own, so
// its run of tabs is one jump to the column.
class NumberColumnBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit NumberColumnBox(QWidget* parent = nullptr);

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void PlaceColumn();
    void LayOutRows();

    qreal column_ = 0;       // where the numbers begin, from the start of a line; 0 with no tab
    bool rowByRow_ = false;  // one list of stops could not place every row
    bool placing_ = false;
};
