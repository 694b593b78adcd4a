/*
 * Turns the state of a log's appender into Russian text and shows it on the log's button and in
 * the tray. The handler passes each state to this object's own thread, where Show compares the new
 * text with the last one and acts only on a change. An empty text means no trouble, and the stored
 * texts together make the tray tooltip.
 */
#include "poller/LogNotice.h"

#include <cerrno>

#include <QMetaObject>
#include <QStringList>

#include "logs/ReasonText.h"
#include "platform/ErrorReason.h"

namespace {

constexpr QRgb kTroubleColour = 0xFFC00000;

// The order decides: the reasons known by name are matched before the error number, so a symbolic
// link is called one whatever number came with it.
QString Reason(const LogAppender::State& state) {
    if (state.reason.empty())
        return QStringLiteral("конец программы");
    if (state.reason == kNotRegularFile)
        return QStringLiteral("на его месте не обычный файл");
    if (state.reason == kSymbolicLink)
        return QStringLiteral("на его месте символическая ссылка");
    // A log that is missing is made at the next append: what is missing is its folder.
    if (state.error == ENOENT)
        return QStringLiteral("нет папки");
    if (state.error != 0)
        return QString::fromStdString(SystemErrorText(state.error));
    return RussianReason(state.reason);
}

}  // namespace

// The palettes are copied now and put back when trouble ends, so the buttons must still have their
// normal look here.
LogNotice::LogNotice(xTray& tray, QPushButton* mainButton, QPushButton* deltaButton,
                     QObject* parent)
    : QObject(parent),
      tray_(tray),
      main_{mainButton, mainButton->palette(), {}},
      delta_{deltaButton, deltaButton->palette(), {}} {}

// The three parts are independent, so a log that is being written can still have a line here.
// Failing with 12 queued and 3 dropped gives both counts; with none dropped, the loss is left out.
QString LogNotice::Text(Log log, const LogAppender::State& state) {
    const QString name =
        log == Log::Main ? QStringLiteral("Общий лог") : QStringLiteral("Дельта лог");
    QStringList lines;
    if (state.kind == LogAppender::State::Kind::Failing) {
        QString text = name + QStringLiteral(" не пишется: ") + Reason(state);
        text += QStringLiteral(", ждут строк: %1").arg(state.queued);
        if (state.dropped > 0)
            text += QStringLiteral(", потеряно: %1").arg(state.dropped);
        lines << text;
    }
    // Lines that go in all the same, but a merge may lose them.
    if (!state.lockTrouble.empty())
        lines << name +
                     QStringLiteral(" пишется без блокировки (%1), сведение может потерять строки")
                         .arg(RussianReason(state.lockTrouble));
    if (state.partLines > 0)
        lines << name + QStringLiteral(": ") + RussianReason(state.lastPartLine);
    return lines.join(QLatin1Char('\n'));
}

LogAppender::StateHandler LogNotice::HandlerFor(Log log) {
    // The state is copied into the queued call, because the caller's reference may be gone by the
    // time it runs.
    return [this, log](const LogAppender::State& state) {
        QMetaObject::invokeMethod(
            this, [this, log, state] { Show(log, state); }, Qt::QueuedConnection);
    };
}

void LogNotice::Show(Log log, const LogAppender::State& state) {
    Entry& entry = Of(log);
    const QString text = Text(log, state);
    if (text == entry.text)
        return;
    // Read before the text is replaced: a balloon comes only when trouble follows none, while a
    // queue growing from 12 to 13 just updates the tooltips.
    const bool started = entry.text.isEmpty();
    entry.text = text;
    if (text.isEmpty()) {
        entry.button->setPalette(entry.palette);
        entry.button->setToolTip({});
    } else {
        QPalette red = entry.palette;
        red.setColor(QPalette::ButtonText, QColor::fromRgb(kTroubleColour));
        entry.button->setPalette(red);
        entry.button->setToolTip(text);
        if (started)
            tray_.ShowBalloon(text, QStringLiteral("Kordaxi"), NIIF_WARNING);
    }
    tray_.SetTooltip(TrayText());
}

// Nothing clears readme_, so this line stays in the tooltip through later changes of the logs.
void LogNotice::ShowReadmeFailure(const QString& reason) {
    readme_ = QStringLiteral("readme.txt не записан: ") + reason;
    tray_.SetTooltip(TrayText());
}

QString LogNotice::TrayText() const {
    QString text = QStringLiteral("Kordaxi");
    for (const QString& line : {main_.text, delta_.text, readme_})
        if (!line.isEmpty())
            text += QLatin1Char('\n') + line;
    return text;
}
