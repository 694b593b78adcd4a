#include "merger/calcFrm.h"

#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QStringList>

#include "logs/LogLine.h"
#include "merger/MergeLogs.h"
#include "platform/AnsiText.h"

namespace {

constexpr int Px(int twips) {
    return twips / 15;
}

const QString kTitle = QStringLiteral("Confluo");
const QString kDeltaLog = QString::fromLatin1(kDeltaLogName);

// A line of a log as the user can read it in a message box: fields apart, not too long.
QString Shown(const std::string& lineText) {
    QString text = FromAnsi(lineText);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    constexpr qsizetype kLongest = 160;
    if (text.size() > kLongest)
        text = text.left(kLongest) + QStringLiteral("…");
    return text;
}

QString Decoded(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

QString SuccessText(const MergeResult& result) {
    QString text = QStringLiteral("Сведение прошло успешно!");
    if (!result.unreadableFiles.empty()) {
        text += QStringLiteral("\n\nНе удалось прочитать, пропущены:");
        for (const std::string& name : result.unreadableFiles)
            text += QStringLiteral("\n") + Decoded(name);
    }
    return text;
}

QString UnreadableText(const MergeResult& result) {
    return QStringLiteral(
               "Сведение не выполнено: в файле %1 не читается строка %2:\n\n%3\n\n"
               "Файл %4 не изменён.")
        .arg(Decoded(result.file))
        .arg(result.lineNumber)
        .arg(Shown(result.lineText), kDeltaLog);
}

QString WriteFailedText(const MergeResult& result) {
    return QStringLiteral(
               "Сведение не выполнено: не удалось записать файл %1.\n\n%2\n\n"
               "Прежний файл %1 не изменён.")
        .arg(kDeltaLog, QString::fromLocal8Bit(result.error));
}

QString NotLogsText(const MergeResult& result) {
    QString text = QStringLiteral(
        "Сведение не выполнено: отмеченные файлы не являются логами Kordaxi — в них нет ни "
        "строки заголовка, ни одной читаемой записи:\n");
    for (const std::string& name : result.notLogFiles)
        text += QStringLiteral("\n") + Decoded(name);
    return text + QStringLiteral("\n\nФайл %1 не изменён.").arg(kDeltaLog);
}

}  // namespace

calcFrm::calcFrm(QString workingFolder, const cGMT& gmt, char decimalSeparator,
                 MergeMessages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      workingFolder_(std::move(workingFolder)),
      gmt_(gmt),
      decimalSeparator_(decimalSeparator),
      messages_(messages),
      list1_(new QListWidget(this)),
      command1_(new QPushButton(QStringLiteral("Свести в Kordaxi_Project_delta.log"), this)) {
    setWindowTitle(QStringLiteral("Сведение логов"));
    // The controls are laid out for this inner size; the frame comes on top of it.
    setFixedSize(Px(3540), Px(3120));
    list1_->setGeometry(Px(60), Px(60), Px(3375), Px(2535));
    list1_->setSelectionMode(QAbstractItemView::SingleSelection);
    command1_->setGeometry(Px(60), Px(2640), Px(3375), Px(375));

    connect(command1_, &QPushButton::clicked, this, &calcFrm::Merge);
    connect(list1_, &QListWidget::itemDoubleClicked, this, &calcFrm::OpenInChart);

    LoadFileList();
}

calcFrm::~calcFrm() {
    UnloadWindows();
}

std::string calcFrm::PathOf(const QString& name) const {
    return QFile::encodeName(QDir(workingFolder_).filePath(name)).toStdString();
}

void calcFrm::LoadFileList() {
    // Read once: logs that appear later are listed at the next start.
    const QStringList names =
        QDir(workingFolder_)
            .entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list1_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void calcFrm::Merge() {
    std::vector<std::string> names;
    for (int i = 0; i < list1_->count(); ++i) {
        const QListWidgetItem* item = list1_->item(i);
        if (item->checkState() == Qt::Checked)
            names.push_back(QFile::encodeName(item->text()).toStdString());
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MergeResult result =
        MergeLogs(names, QFile::encodeName(workingFolder_).toStdString(), decimalSeparator_);
    QApplication::restoreOverrideCursor();

    switch (result.status) {
        case MergeResult::Status::Merged:
            messages_.Information(kTitle, SuccessText(result));
            break;
        case MergeResult::Status::Unreadable:
            messages_.Warning(kTitle, UnreadableText(result));
            break;
        case MergeResult::Status::WriteFailed:
            messages_.Warning(kTitle, WriteFailedText(result));
            break;
        case MergeResult::Status::NotLogs:
            messages_.Warning(kTitle, NotLogsText(result));
            break;
    }
}

void calcFrm::OpenInChart() {
    const QListWidgetItem* item = list1_->currentItem();
    if (!item)
        return;
    // Created on first use: its own creation reads the delta log, then the chosen file is read.
    if (!form2_)
        form2_ = std::make_unique<Form2>(gmt_, decimalSeparator_, PathOf(kDeltaLog));
    form2_->RELOADLOG(PathOf(item->text()));
    form2_->show();
    form2_->raise();
    form2_->activateWindow();
}

void calcFrm::mousePressEvent(QMouseEvent* event) {
    pressedOnForm_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void calcFrm::mouseReleaseEvent(QMouseEvent* event) {
    // Only presses on the free area reach the window itself; the controls take their own.
    const bool click = pressedOnForm_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressedOnForm_ = false;
    if (click && list1_->count() >= 3) {
        const bool checked = list1_->item(2)->checkState() == Qt::Checked;
        setWindowTitle(checked ? QStringLiteral("True") : QStringLiteral("False"));
    }
    QWidget::mouseReleaseEvent(event);
}

void calcFrm::UnloadWindows() {
    // The chart window's unload takes its detail window with it.
    if (form2_) {
        form2_->Unload();
        form2_.reset();
    }
}

void calcFrm::closeEvent(QCloseEvent* event) {
    UnloadWindows();
    event->accept();
}
