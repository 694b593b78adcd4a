#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "alerts/WindowAlerts.h"
#include "chart/Form2.h"
#include "logs/cGMT.h"
#include "platform/MessageBoxes.h"
#include "platform/MonotonicClock.h"
#include "platform/ShellOpen.h"
#include "platform/TrayShell.h"
#include "platform/WindowActivation.h"
#include "poller/FetchCycle.h"
#include "poller/LogNotice.h"
#include "poller/Sampler.h"
#include "poller/StatusTip.h"
#include "support/ElidedLabel.h"
#include "support/PictureBox.h"
#include "support/Registry.h"
#include "support/xTray.h"

// What the poller's main window is given from outside.
struct KordaxiServices {
    const cGMT& gmt;
    const MonotonicClock& seconds;
    Registry& registry;
    MessageBoxes& messages;
    ShellOpener& shell;
    TrayShell& trayShell;
    char decimalSeparator = ',';
    std::string hostSetting;          // "host" or "host:port"
    std::string workingFolder = ".";  // where the logs and the readme are written
    // Whether the shown window will be activated; where nothing activates it, the readme
    // comes after the first show instead.
    bool (*windowsGetActivated)() = &WindowsGetActivated;
    // Where the lines that could not be written by the end go, whole.
    std::FILE* unwritten = stderr;
};

// The poller's main window: the fetch cycle's labels, the status box, the two bar indicators,
// the interval box, the log and chart buttons, the tray icon.
class Form1 : public QWidget {
    Q_OBJECT
  public:
    // Why the window is being closed: by the user (the close box), or by the system or the
    // program, which get no question.
    enum class UnloadReason { User, System };

    Form1(const KordaxiServices& services, Form2& chart, QWidget* parent = nullptr);
    ~Form1() override;

    void GetPoses() { cycle_.GetPoses(); }
    // Samples the text of the fetch just ended.
    void PosesGet(const std::string& receivedText);
    void DrawBars(const std::string& text);

    // The closing question (for the user's close) and, unless cancelled, the orderly
    // shutdown. True when the window may close.
    bool QueryUnload(UnloadReason reason);
    // The system ends the program (a signal, the session ending): shutdown without a question,
    // then the window closes.
    void SystemClose();

    // After the shutdown: false when lines of the logs went only to `unwritten`.
    bool AllWritten() const { return allWritten_; }

    // The first activation: the readme is written and opened once per run.
    void ReadmeStep();
    bool ReadmeShown() const { return readmeShown_; }

    // The window out of sight: hidden when the tray icon can bring it back, minimised when
    // there is no notification area.
    void HideWindow();
    void ShowWindow();

    FetchCycle& Cycle() { return cycle_; }
    const Sampler& Sampling() const { return sampler_; }
    Sampler& Sampling() { return sampler_; }
    xTray& TRAY() { return *tray_; }
    // The alert rules and channels; their dialog from the client area's context menu.
    WindowAlerts& Alerts() { return *alerts_; }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QPlainTextEdit* Text1() const { return text1_; }
    QLineEdit* Text2() const { return text2_; }
    PictureBox* Picture1() const { return picture1_; }
    PictureBox* Picture2() const { return picture2_; }
    QPushButton* Command1() const { return command1_; }
    QPushButton* Command2() const { return command2_; }
    QPushButton* Command3() const { return command3_; }
    QPushButton* Command4() const { return command4_; }

  Q_SIGNALS:
    // The shutdown has run: the program can end.
    void Unloaded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Shutdown();
    // Opens a file of the working folder; when no opener can be started, a message names it.
    void OpenLog(const QString& name);
    void SetLabel1Shade(FetchCycle::Shade shade);
    std::string InFolder(const char* name) const;
    // The status label's tooltip, composed here alone from its lines.
    void SetLabel1Tip(StatusTip::Line line, const QString& text);
    // Until the first fetch begins: when it is due, one interval after the timer's start.
    void ShowFirstFetchDue();

    KordaxiServices services_;
    Form2& chart_;
    Sampler sampler_;
    FetchCycle cycle_;
    std::unique_ptr<xTray> tray_;
    LogNotice* notice_ = nullptr;
    WindowAlerts* alerts_ = nullptr;
    bool readmeShown_ = false;
    bool shown_ = false;
    bool shutDown_ = false;
    bool systemClosing_ = false;
    bool allWritten_ = true;
    bool firstFetchBegun_ = false;
    StatusTip label1Tip_;

    QGroupBox* frame1_;
    QLabel* label2_;
    ElidedLabel* label1_;
    QPlainTextEdit* text1_;
    PictureBox* picture1_;
    PictureBox* picture2_;
    QGroupBox* frame2_;
    QLineEdit* text2_;
    QLabel* label3_;
    QPushButton* command2_;
    QPushButton* command1_;
    QPushButton* command3_;
    QPushButton* command4_;
};
