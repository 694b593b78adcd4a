/*
 * Shows the stored alert settings in a form and writes them back once they pass their checks. The
 * constructor reads the registry and fills the boxes; a click on OK runs Store(), which builds
 * fresh settings from the boxes and either lists the refusals in red or writes and emits Stored().
 * The registry is held by reference, so it must outlive the dialog. Texts cross between Unicode in
 * the widgets and Windows-1251 in the settings through FromAnsi and ToAnsi.
 */
#include "alerts/AlertsDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "logs/NumberText.h"
#include "platform/AnsiText.h"

namespace {

std::optional<int> WholeNumber(const QString& text, int least) {
    bool ok = false;
    // toInt gives 0 for empty text, a fraction or a number too large for int, so ok has to be
    // checked: where least is 0, a failed read would pass for a typed 0.
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < least)
        return std::nullopt;
    return n;
}

}  // namespace

AlertsDialog::AlertsDialog(Registry& registry, char decimalSeparator, QWidget* parent)
    : QDialog(parent),
      registry_(registry),
      separator_(decimalSeparator),
      lead_(new QCheckBox(QStringLiteral("Смена лидера"), this)),
      hold_(new QLineEdit(this)),
      gap_(new QLineEdit(this)),
      broken_(new QLineEdit(this)),
      desktop_(new QCheckBox(QStringLiteral("Уведомления на рабочем столе"), this)),
      webhook_(new QLineEdit(this)),
      command_(new QLineEdit(this)),
      refusal_(new QLabel(this)),
      ok_(new QPushButton(QStringLiteral("ОК"), this)),
      cancel_(new QPushButton(QStringLiteral("Отмена"), this)) {
    setWindowTitle(QStringLiteral("Оповещения"));
    const AlertSettings s = ReadAlertSettings(registry_, separator_);
    lead_->setChecked(s.rules.lead);
    hold_->setText(QString::number(s.rules.hold));
    // A gap that is not set leaves the box empty, and the placeholder shows.
    gap_->setText(s.rules.gap ? FromAnsi(FormatGeneral(*s.rules.gap, separator_)) : QString());
    gap_->setPlaceholderText(QStringLiteral("выключено"));
    broken_->setText(QString::number(s.rules.broken));
    desktop_->setChecked(s.desktop);
    webhook_->setText(FromAnsi(s.webhook));
    webhook_->setPlaceholderText(QStringLiteral("https://..."));
    command_->setText(FromAnsi(s.command));
    command_->setPlaceholderText(QStringLiteral("программа и её аргументы, без оболочки"));
    refusal_->setWordWrap(true);
    QPalette red = refusal_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    refusal_->setPalette(red);
    // What was stored and refused is named at once.
    QStringList refused;
    for (const std::string& r : s.refusals)
        refused << FromAnsi(r);
    refusal_->setText(refused.join(QLatin1Char('\n')));

    auto* form = new QFormLayout;
    form->addRow(lead_);
    form->addRow(QStringLiteral("Новый лидер держится, показаний:"), hold_);
    form->addRow(QStringLiteral("Разрыв между первыми двумя не больше, п.:"), gap_);
    form->addRow(QStringLiteral("Опросов подряд без показаний (0 — выключено):"), broken_);
    form->addRow(desktop_);
    form->addRow(QStringLiteral("Веб-хук (адрес):"), webhook_);
    form->addRow(QStringLiteral("Команда:"), command_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(refusal_);
    layout->addLayout(buttons);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (Store())
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// The settings start from their defaults, not from what is stored, so a new field without a line
// here would reach WriteAlertSettings as its default.
bool AlertsDialog::Store() {
    AlertSettings s;
    // Refusals are gathered to the end, so the user sees all of them at once.
    QStringList refused;
    s.rules.lead = lead_->isChecked();
    if (const auto hold = WholeNumber(hold_->text(), 1))
        s.rules.hold = *hold;
    else
        refused << QStringLiteral("Показаний для смены лидера: нужно целое число не меньше 1");
    // The returned text is only the reason for a refusal; the gap itself comes back through the
    // last argument, as nothing else here sets it.
    if (auto why =
            CheckGapText(ToAnsi(QStringLiteral("Разрыв")), ToAnsi(gap_->text()), s.rules.gap))
        refused << FromAnsi(*why);
    if (const auto broken = WholeNumber(broken_->text(), 0))
        s.rules.broken = *broken;
    else
        refused << QStringLiteral("Опросов без показаний: нужно целое число не меньше 0");
    s.desktop = desktop_->isChecked();
    s.webhook = ToAnsi(webhook_->text().trimmed());
    if (!s.webhook.empty())
        if (auto why = CheckWebhookUrl(ToAnsi(QStringLiteral("Веб-хук")), s.webhook))
            refused << FromAnsi(*why);
    s.command = ToAnsi(command_->text().trimmed());
    if (auto why = CheckCommand(ToAnsi(QStringLiteral("Команда")), s.command))
        refused << FromAnsi(*why);
    // Set on success too, where the empty join clears the refusals of an earlier attempt.
    refusal_->setText(refused.join(QLatin1Char('\n')));
    if (!refused.isEmpty())
        return false;
    WriteAlertSettings(registry_, s, separator_);
    // Sent after the write, so a receiver that reads the registry gets the new settings.
    Q_EMIT Stored();
    return true;
}
