#pragma once

#include <memory>
#include <string>

#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "chart/Form2.h"
#include "logs/cGMT.h"
#include "merger/MergeMessages.h"

// The merger's one window: the logs of the working folder with a check box each, the button
// that merges the checked ones into a new delta log, and a double-click that opens a log in the
// chart window. Closing it unloads the chart and ends the program.
class calcFrm : public QWidget {
    Q_OBJECT
  public:
    calcFrm(QString workingFolder, const cGMT& gmt, char decimalSeparator, MergeMessages& messages,
            QWidget* parent = nullptr);
    ~calcFrm() override;

    QListWidget* List1() const { return list1_; }
    QPushButton* Command1() const { return command1_; }
    // Opens a log in the chart, as a double-click on its name does; name is relative to the
    // working folder or has a path.
    void OpenLog(const QString& name);
    // The chart window, from the first double-click until this window closes.
    Form2* ChartWindow() const { return form2_.get(); }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void LoadFileList();
    void Merge();
    void OpenInChart();
    void UnloadWindows();
    std::string PathOf(const QString& name) const;

    QString workingFolder_;
    const cGMT& gmt_;
    char decimalSeparator_;
    MergeMessages& messages_;
    QListWidget* list1_;
    QPushButton* command1_;
    std::unique_ptr<Form2> form2_;
    bool pressedOnForm_ = false;
};
