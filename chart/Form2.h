#pragma once

#include <string>

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include "chart/SampleHistory.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "support/PictureBox.h"

// The delta chart window of both programs. It owns the history it draws for its whole life;
// its creation loads the delta log. The user's close box only hides it; the program unloads it.
class Form2 : public QWidget {
    Q_OBJECT
  public:
    Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName = kDeltaLogName,
          QWidget* parent = nullptr);

    const SampleHistory& Data() const { return history_; }
    double Max() const { return history_.Max(); }
    double Min() const { return history_.Min(); }
    int HourWidth() const { return hourWidth_; }

    // A changed sample from the poller: into the history and the delta log, drawn when shown.
    void IsChanges(SamplePtr miniin);
    LoadReport RELOADLOG(const std::string& FN);

    // Draws the history into the chart area.
    void REPAINT();

    // The program is ending: the window closes for good instead of hiding.
    void Unload();

    QCheckBox* Check1() const { return check1_; }
    QLineEdit* Text1() const { return text1_; }
    PictureBox* WORKPIC() const { return workpic_; }
    QScrollBar* HS() const { return hs_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Layout();

    SampleHistory history_;
    int hourWidth_ = 30;
    bool unloading_ = false;
    QCheckBox* check1_;
    QLineEdit* text1_;
    PictureBox* workpic_;
    QScrollBar* hs_;
};
