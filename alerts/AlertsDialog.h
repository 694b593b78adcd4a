#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "alerts/AlertSettings.h"

// "Оповещения": the alert rules and channels as stored, for the user to change. OK checks what
// was typed as the settings are checked when read; what is refused is named in the dialog,
// which stays open; otherwise the settings are stored and the dialog closes.
class AlertsDialog : public QDialog {
    Q_OBJECT
  public:
    AlertsDialog(Registry& registry, char decimalSeparator, QWidget* parent = nullptr);

    // Stores what the boxes hold, or names what is refused and stores nothing.
    bool Store();

    QCheckBox* Lead() const { return lead_; }
    QLineEdit* Hold() const { return hold_; }
    QLineEdit* Gap() const { return gap_; }
    QLineEdit* Broken() const { return broken_; }
    QCheckBox* Desktop() const { return desktop_; }
    QLineEdit* Webhook() const { return webhook_; }
    QLineEdit* Command() const { return command_; }
    QLabel* Refusal() const { return refusal_; }
    QPushButton* Ok() const { return ok_; }

  Q_SIGNALS:
    void Stored();

  private:
    Registry& registry_;
    char separator_;
    QCheckBox* lead_;
    QLineEdit* hold_;
    QLineEdit* gap_;
    QLineEdit* broken_;
    QCheckBox* desktop_;
    QLineEdit* webhook_;
    QLineEdit* command_;
    QLabel* refusal_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
