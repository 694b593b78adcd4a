/*
 * Fills a form from the stored alert settings and, on OK, turns the boxes back into settings. The
 * constructor reads the registry once and lays out the boxes. Store builds a fresh AlertSettings
 * from them, gathers a reason for each refused box, and writes only when there is none. Text
 * crosses between QString and the stored Windows-1251 through FromAnsi and ToAnsi on the way in
 * and out. The OK button closes the dialog only when Store returns true, so what was typed stays
 * in the boxes after a refusal.
 */
#include "alerts/AlertsDialog.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QStyle>
#include <QVBoxLayout>

#include "logs/NumberText.h"
#include "platform/AnsiText.h"

namespace {

// Gives a number only when the whole trimmed text is one that fits an int: " 3 " with least 1
// gives 3, while an empty box, "2.5", an overflow or "0" with least 1 gives nothing.
std::optional<int> WholeNumber(const QString& text, int least) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < least)
        return std::nullopt;
    return n;
}

// The style's placeholder colour is the text colour half transparent, which the glyphs of a
// bitmap face do not blend (they come out as black as typed text): the same colour laid over
// the box's background, opaque.
void UseOpaquePlaceholder(QLineEdit* box) {
    QPalette palette = box->palette();
    // Each colour group holds its own colours, so all three are mixed; otherwise the hint would
    // change its look when the window loses focus or the box is disabled.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor hint = palette.color(group, QPalette::PlaceholderText);
        const QColor base = palette.color(group, QPalette::Base);
        const qreal a = hint.alphaF();
        // Black text at half opacity over a white base gives 0 * 0.5 + 1 * 0.5 = 0.5 in each
        // channel, a solid mid grey.
        palette.setColor(group, QPalette::PlaceholderText,
                         QColor::fromRgbF(hint.redF() * a + base.redF() * (1 - a),
                                          hint.greenF() * a + base.greenF() * (1 - a),
                                          hint.blueF() * a + base.blueF() * (1 - a)));
    }
    box->setPalette(palette);
}

// Wide enough for its hint and for least characters, whatever the font and the scale.
void HoldHint(QLineEdit* box, int least) {
    UseOpaquePlaceholder(box);
    const QFontMetrics metrics(box->font());
    // Zeros stand in for typed text: the gap box measures its hint against eight of them, and the
    // wider one sets the width.
    const int text = std::max(metrics.horizontalAdvance(box->placeholderText()),
                              metrics.horizontalAdvance(QString(least, QLatin1Char('0'))));
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const QMargins margins = box->textMargins();
    // The line edit keeps two pixels of its own on either side, and the cursor takes one more.
    box->setMinimumWidth(text + 2 * frame + margins.left() + margins.right() + 2 * 2 + 1);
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
    // A gap that is not set leaves the box empty, which lets the hint show that the rule is off.
    gap_->setText(s.rules.gap ? FromAnsi(FormatGeneral(*s.rules.gap, separator_)) : QString());
    gap_->setPlaceholderText(QStringLiteral("выключено"));
    broken_->setText(QString::number(s.rules.broken));
    desktop_->setChecked(s.desktop);
    webhook_->setText(FromAnsi(s.webhook));
    webhook_->setPlaceholderText(QStringLiteral("https://..."));
    command_->setText(FromAnsi(s.command));
    command_->setPlaceholderText(QStringLiteral("программа и её аргументы, без оболочки"));
    // Comes after the hints are set, since the width is measured from the placeholder text.
    HoldHint(gap_, 8);
    HoldHint(webhook_, 40);
    HoldHint(command_, 40);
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
    // On a narrow screen (a large scale) a label that leaves its box too little room goes above
    // it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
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

bool AlertsDialog::Store() {
    AlertSettings s;
    // Gathers the refusals of all the boxes before deciding, so the user sees them together, one
    // to a line.
    QStringList refused;
    s.rules.lead = lead_->isChecked();
    if (const auto hold = WholeNumber(hold_->text(), 1))
        s.rules.hold = *hold;
    else
        refused << QStringLiteral("Показаний для смены лидера: нужно целое число не меньше 1");
    // The check puts the parsed gap into s.rules.gap itself and returns a text only when it
    // refuses.
    if (auto why =
            CheckGapText(ToAnsi(QStringLiteral("Разрыв")), ToAnsi(gap_->text()), s.rules.gap))
        refused << FromAnsi(*why);
    if (const auto broken = WholeNumber(broken_->text(), 0))
        s.rules.broken = *broken;
    else
        refused << QStringLiteral("Опросов без показаний: нужно целое число не меньше 0");
    s.desktop = desktop_->isChecked();
    s.webhook = ToAnsi(webhook_->text().trimmed());
    // An empty address means no webhook and skips the URL check; the command below goes to its
    // check even when empty.
    if (!s.webhook.empty())
        if (auto why = CheckWebhookUrl(ToAnsi(QStringLiteral("Веб-хук")), s.webhook))
            refused << FromAnsi(*why);
    s.command = ToAnsi(command_->text().trimmed());
    if (auto why = CheckCommand(ToAnsi(QStringLiteral("Команда")), s.command))
        refused << FromAnsi(*why);
    // Set on success too, which clears the refusals of an earlier attempt.
    refusal_->setText(refused.join(QLatin1Char('\n')));
    if (!refused.isEmpty())
        return false;
    WriteAlertSettings(registry_, s, separator_);
    // Told after the write, so a listener that reads the registry again finds the new settings.
    Q_EMIT Stored();
    return true;
}
