/*
 * Runs the window that lists the folder's logs, merges the checked ones and shows a chosen one in
 * a chart. The constructor lays out the controls, connects their signals and fills the list once.
 * Merge turns the check marks into file names for MergeLogs and reports the result, while OpenLog
 * creates the chart window on first need and reuses it afterwards. Both closing and destruction go
 * through UnloadWindows, which does nothing the second time.
 */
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
#include "merger/MergeTexts.h"

namespace {

// At 96 dots per inch a pixel is 15 twips, so the width of 3540 becomes 236 pixels. The division
// drops any remainder.
constexpr int Px(int twips) {
    return twips / 15;
}

const QString kTitle = QStringLiteral("Confluo");
const QString kDeltaLog = QString::fromLatin1(kDeltaLogName);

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

// QDir leaves an absolute name as it is and puts a relative one under the working folder. The
// result is in the 8-bit encoding Qt uses for file names.
std::string calcFrm::PathOf(const QString& name) const {
    return QFile::encodeName(QDir(workingFolder_).filePath(name)).toStdString();
}

void calcFrm::LoadFileList() {
    // Read once: logs that appear later are listed at the next start.
    const QStringList names =
        QDir(workingFolder_)
            .entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        // Giving the list as parent both adds the item and hands over its ownership.
        auto* item = new QListWidgetItem(name, list1_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so this is needed even for
        // unchecked ones.
        item->setCheckState(Qt::Unchecked);
    }
}

void calcFrm::Merge() {
    std::vector<std::string> names;
    // Names are gathered in list order, which is by name ignoring case, and not in the order they
    // were checked. With nothing checked, MergeLogs gets an empty list and its result supplies the
    // message.
    for (int i = 0; i < list1_->count(); ++i) {
        const QListWidgetItem* item = list1_->item(i);
        if (item->checkState() == Qt::Checked)
            names.push_back(QFile::encodeName(item->text()).toStdString());
    }

    // The merge runs on the window's own thread, so the window does not respond until it returns.
    // Override cursors stack, so this one needs its matching restore, done before the message
    // appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MergeResult result =
        MergeLogs(names, QFile::encodeName(workingFolder_).toStdString(), decimalSeparator_);
    QApplication::restoreOverrideCursor();

    const MergeMessage message = MergeResultMessage(result);
    if (message.merged)
        messages_.Information(kTitle, message.text);
    else
        messages_.Warning(kTitle, message.text);
}

void calcFrm::OpenInChart() {
    if (const QListWidgetItem* item = list1_->currentItem())
        OpenLog(item->text());
}

void calcFrm::OpenLog(const QString& name) {
    // Created on first use: its own creation reads the delta log, then the chosen file is read.
    if (!form2_)
        form2_ = std::make_unique<Form2>(gmt_, decimalSeparator_, PathOf(kDeltaLog));
    // Runs on each call, so a chart window that is already open changes to the newly chosen log.
    form2_->RELOADLOG(PathOf(name));
    form2_->show();
    form2_->raise();
    form2_->activateWindow();
}

void calcFrm::mousePressEvent(QMouseEvent* event) {
    // Remembers whether the latest press was the left button, so that a release counts as a click
    // only after such a press.
    pressedOnForm_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void calcFrm::mouseReleaseEvent(QMouseEvent* event) {
    // Only presses on the free area reach the window itself; the controls take their own.
    const bool click = pressedOnForm_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressedOnForm_ = false;
    // Row index 2 is the third log, so the list needs at least three entries before its check
    // state can be shown in the title.
    if (click && list1_->count() >= 3) {
        const bool checked = list1_->item(2)->checkState() == Qt::Checked;
        setWindowTitle(checked ? QStringLiteral("True") : QStringLiteral("False"));
    }
    QWidget::mouseReleaseEvent(event);
}

void calcFrm::UnloadWindows() {
    // The chart window's unload takes its detail window with it.
    if (form2_) {
        // Unload needs the window alive, so it comes before the reset. The empty pointer then
        // makes a later call do nothing, such as the destructor's after a close.
        form2_->Unload();
        form2_.reset();
    }
}

void calcFrm::closeEvent(QCloseEvent* event) {
    UnloadWindows();
    event->accept();
}
