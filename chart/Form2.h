#pragma once

#include <functional>
#include <string>

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include "chart/ChartGeometry.h"
#include "chart/ChartRenderer.h"
#include "chart/SampleHistory.h"
#include "chart/miniinffrm.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "support/PictureBox.h"
#include "support/cSprite.h"

// The delta chart window of both programs. It owns the history it draws for its whole life;
// its creation loads the delta log. The user's close box only hides it; the program unloads it.
//
// The chart renderer draws it whole into BackBuffer and copies it to WORKPIC in one block; the
// hour labels of the time axis are then written onto WORKPIC itself. Whenever the window is exposed
// again (uncovered) the chart is drawn anew rather than shown from what WORKPIC kept, which wipes
// the pick marker. A left press or drag over WORKPIC picks a sample: an inverted vertical line
// marks it and the detail window shows it.
class Form2 : public QWidget {
    Q_OBJECT
  public:
    Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName = kDeltaLogName,
          QWidget* parent = nullptr);
    // Creation that does not wait for the delta log: it loads on a worker, and the samples
    // are put in on the window's thread once they are read (see SampleHistory::StartLoad).
    // onWorker, when given, runs on the worker before the load (a lower priority for it, so
    // the window's start goes first; a test's hold).
    struct LoadInBackground {
        std::function<void()> onWorker;
    };
    Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName, LoadInBackground load,
          QWidget* parent = nullptr);
    ~Form2() override;

    // The delta log is still being read.
    bool Loading() const { return history_.Loading(); }
    // Shows and raises the window: at once, or as soon as the loaded samples are in.
    void Present();
    // Runs step now, or once the samples given before it have joined the history.
    void WhenLoaded(std::function<void()> step) { history_.WhenLoaded(std::move(step)); }
    // Waits for a load still running and puts it in, with what waited (the program ends).
    void FinishLoad();

    const SampleHistory& Data() const { return history_; }
    LogAppender& DeltaAppender() { return history_.DeltaAppender(); }
    double Max() const { return history_.Max(); }
    double Min() const { return history_.Min(); }
    int HourWidth() const { return hourWidth_; }

    // A changed sample from the poller: into the history and the delta log, drawn when shown.
    void IsChanges(SamplePtr miniin);
    LoadReport RELOADLOG(const std::string& FN);

    // Draws the history into BackBuffer and copies it to WORKPIC. Nothing before the window
    // was first laid out (there is no back buffer yet).
    void REPAINT();

    // The program is ending: the window closes for good instead of hiding, and takes the
    // detail window with it.
    void Unload();

    QCheckBox* Check1() const { return check1_; }
    QLineEdit* Text1() const { return text1_; }
    PictureBox* WORKPIC() const { return workpic_; }
    QScrollBar* HS() const { return hs_; }

    // Where each contestant's line ended at the last drawing, contestant 1 to 5.
    ChartPoint LastPoint(int contestant) const { return renderer_.LastPoint(contestant); }
    const cSprite& BackBuffer() const { return BackBuffer_; }
    // The legend icon of contestant index + 1.
    const QIcon& Image1(int index) const { return renderer_.Icon(index); }
    // Null until the first pick and after the user closed it.
    miniinffrm* DetailWindow() const { return detail_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Unloaded {};
    Form2(const cGMT& gmt, char decimalSeparator, std::string deltaLogName, QWidget* parent,
          Unloaded);
    void LoadDone();

    ChartView View() const;
    void UpdateScrollRange();
    void Layout();
    void DrawMarker(std::int32_t x);

    void HS_Change();
    void Check1_Click();
    void Text1_Change();
    void WORKPIC_MouseMove(Qt::MouseButtons buttons, QPoint position);
    // The context menu's "Сохранить изображение…": the chart area's picture as a PNG file at
    // the path a file dialog asks for; what went wrong is told in a warning box.
    void SavePictureAsked();

    const cGMT& gmt_;
    char decimalSeparator_;
    SampleHistory history_;
    int hourWidth_ = kDefaultHourWidth;
    int MarkerX_ = 0;  // unscrolled x of the pick marker on WORKPIC; -10 after every drawing
    cSprite BackBuffer_;
    ChartRenderer renderer_;
    bool unloading_ = false;
    bool presentWhenLoaded_ = false;
    QCheckBox* check1_;
    QLineEdit* text1_;
    PictureBox* workpic_;
    QScrollBar* hs_;
    QPointer<miniinffrm> detail_;
    QPointer<QWindow> exposures_;  // the window whose exposures redraw the chart
    QAction* savePicture_ = nullptr;
};
