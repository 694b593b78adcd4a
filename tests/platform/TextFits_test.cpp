// The windows with the fonts the programs use, at the device pixel ratio CTest gives (1, and 2
// through QT_SCALE_FACTOR), with Wine's fonts and without: every text lies whole inside its
// control, and no face made of bitmaps draws where the ratio is not 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSslError>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "alerts/AlertsDialog.h"
#include "chart/DetailText.h"
#include "chart/StatusText.h"
#include "chart/miniinffrm.h"
#include "logs/LogLine.h"
#include "merger/calcFrm.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "platform/Fonts.h"
#include "platform/QtTranslations.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"
#include "support/ElidedLabel.h"
#include "tests/common/PollerFixture.h"
#include "tests/common/QtWait.h"
#include "tests/doubles/RecordingMergeMessages.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

// The programs' fonts, set up as their main functions do.
class TextFits : public ::testing::Test {
  protected:
    // KORDAXI_TEST_WITHOUT_WINE_FONTS stands for a machine without fonts-wine: Tahoma and
    // MS Sans Serif are missing then.
    static void SetUpTestSuite() {
        // Registered before FormsFont is asked, since its choice depends on which families are
        // installed.
        if (qEnvironmentVariableIsEmpty("KORDAXI_TEST_WITHOUT_WINE_FONTS"))
            RegisterCompatibleFonts();
        QApplication::setFont(FormsFont());
        // The socket and certificate reasons read as the window shows them.
        LoadQtTranslations(*qApp);
    }
    void SetUp() override {
        // Unset means 1. The assertion stops the test when Qt draws at another ratio than the
        // variable asks for, since the font checks depend on it.
        const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
        ratio = scale.isEmpty() ? 1.0 : scale.toDouble();
        ASSERT_EQ(qApp->devicePixelRatio(), ratio);
        if (!qEnvironmentVariableIsEmpty("KORDAXI_TEST_WITHOUT_WINE_FONTS") &&
            QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            GTEST_SKIP() << "Tahoma is installed where every program finds it";
    }

    // A face of bitmaps does not grow with the ratio.
    void ExpectScales(const QWidget* w, const char* what) const {
        // At ratio 1 a bitmap face is allowed, so nothing is checked. Otherwise QFontInfo names
        // the family really in use, which may differ from the one the widget asked for.
        if (ratio == 1.0)
            return;
        const QString family = QFontInfo(w->font()).family();
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(family))
            << what << ": " << family.toStdString();
    }

    // Touching the edge still counts as inside. The ExpectFits checks all come through here, so
    // each also tests that the font scales; the message prints both rectangles and the family in
    // use.
    void ExpectInside(const QRect& text, const QRect& room, const QWidget* w,
                      const char* what) const {
        EXPECT_TRUE(room.contains(text))
            << what << " \"" << w->objectName().toStdString() << "\": text " << text.x() << ","
            << text.y() << " " << text.width() << "x" << text.height() << " in " << room.x() << ","
            << room.y() << " " << room.width() << "x" << room.height() << " ("
            << QFontInfo(w->font()).family().toStdString() << ")";
        ExpectScales(w, what);
    }

    // boundingRect places the text in the room by the label's alignment but does not cut it: a
    // text 120 wide in a room of 100 yields a rectangle that sticks out, and the check fails.
    void ExpectFits(const QLabel* label) const {
        const QRect room = label->contentsRect();
        ExpectInside(
            QFontMetrics(label->font()).boundingRect(room, label->alignment(), label->text()), room,
            label, qPrintable(label->text()));
    }
    // The style tells how much room its border leaves for the text. TextShowMnemonic keeps the &
    // of a shortcut from being measured as a character.
    void ExpectFits(const QPushButton* button) const {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        ExpectInside(
            QFontMetrics(button->font())
                .boundingRect(room, Qt::AlignCenter | Qt::TextShowMnemonic, button->text()),
            room, button, qPrintable(button->text()));
    }
    // Here the room is the part beside the indicator, so the text is aligned left in it, not
    // centred.
    void ExpectFits(const QCheckBox* box) const {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        ExpectInside(
            QFontMetrics(box->font())
                .boundingRect(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                              box->text()),
            room, box, qPrintable(box->text()));
    }
    // The style derives the title's rectangle from the option, so the title, its alignment and the
    // sub-controls are filled in before asking; initFrom sets only what widgets have in common.
    void ExpectFits(const QGroupBox* frame) const {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.textAlignment = frame->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, frame);
        const QRect text =
            QFontMetrics(frame->font()).boundingRect(label, Qt::AlignCenter, frame->title());
        ExpectInside(text, frame->rect(), frame, qPrintable(frame->title()));
        EXPECT_TRUE(label.contains(text)) << frame->title().toStdString();
    }
    // The number beside the filter's arrows.
    void ExpectFits(const QLineEdit* box) const {
        // Worked out by hand from the frame, the text margins and the inner margin: a box 100 wide
        // with a frame of 2 and no text margins leaves 100 - 4 - 4 = 92.
        const QMargins margins = box->textMargins();
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        const QRect room = box->rect()
                               .marginsRemoved(QMargins(frame, frame, frame, frame))
                               .marginsRemoved(margins)
                               .adjusted(2, 0, -2, 0);  // the line edit's own inner margin
        const QFontMetrics metrics(box->font());
        // Starts at the left and is centred in height: a font 14 high in a room of 20 starts 3
        // down. A font higher than the room sticks out above or below and so fails.
        const QRect text(room.left(), room.top() + (room.height() - metrics.height()) / 2,
                         metrics.horizontalAdvance(box->text()), metrics.height());
        ExpectInside(text, room, box, qPrintable(box->text()));
    }
    // Each block one line, its text inside the viewport, nothing to scroll; returns where each
    // block's text starts after its last tab, in the owner window's coordinates.
    std::vector<QRect> ExpectFits(const QPlainTextEdit* edit) const {
        std::vector<QRect> texts;
        const QRect room = edit->viewport()->rect();
        const qreal margin = edit->document()->documentMargin();
        qreal y = margin;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            EXPECT_EQ(layout->lineCount(), 1) << block.text().toStdString();  // no wrap
            qreal height = 0;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QRectF line = layout->lineAt(i).naturalTextRect();
                // toAlignedRect rounds outwards, so a text over the edge by a part of a pixel
                // fails too.
                const QRect text = line.translated(layout->position().x(), y).toAlignedRect();
                ExpectInside(text, room, edit, qPrintable(block.text()));
                texts.push_back(
                    QRect(edit->viewport()->mapTo(edit->window(), text.topLeft()), text.size()));
                height += layout->lineAt(i).height();
            }
            y += height;
        }
        EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(edit->verticalScrollBar()->isVisible());
        return texts;
    }

    // Where each row's number begins (after the row's last tab), in the window's coordinates,
    // as the box draws it; rows without a tab are passed over.
    static std::vector<qreal> NumberXs(QPlainTextEdit* edit) {
        edit->viewport()->repaint();
        std::vector<qreal> xs;
        const qreal left = edit->viewport()->mapTo(edit->window(), QPoint(0, 0)).x();
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            const int tab = block.text().lastIndexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            const QTextLayout* layout = block.layout();
            EXPECT_EQ(layout->lineCount(), 1);
            xs.push_back(left + layout->position().x() + layout->lineAt(0).cursorToX(tab + 1));
        }
        return xs;
    }
    static void ExpectOneColumn(const std::vector<qreal>& xs, std::size_t rows, const char* box) {
        ASSERT_EQ(xs.size(), rows) << box;
        for (std::size_t i = 1; i < xs.size(); ++i)
            EXPECT_EQ(xs[i], xs[0])
                << box << ": row " << i + 1 << " at " << xs[i] << ", row 1 at " << xs[0];
    }
    // No name runs up to its number: each ends a digit's width or more before it.
    static void ExpectRoomBeforeNumbers(QPlainTextEdit* edit, const char* box) {
        const qreal digit = QFontMetricsF(edit->font()).horizontalAdvance(QLatin1Char('0'));
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            const int tab = block.text().indexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            const QTextLine line = block.layout()->lineAt(0);
            const qreal gap = line.cursorToX(block.text().lastIndexOf(QLatin1Char('\t')) + 1) -
                              line.cursorToX(tab);
            EXPECT_GE(gap, digit) << box << ": " << block.text().toStdString();
        }
    }

    qreal ratio = 1;
};

// The reasons a fetch can end with, as the window shows them after "Ошибко!, ".
std::vector<QString> ErrorCaptions() {
    std::vector<QString> reasons;
    for (const QSslError::SslError e :
         {QSslError::UnableToGetLocalIssuerCertificate, QSslError::HostNameMismatch,
          QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
          QSslError::CertificateExpired, QSslError::CertificateUntrusted})
        reasons.push_back(SslReason(e));
    // A refused connection, from a real socket.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 9);
    WaitFor([&] { return socket.error() != QAbstractSocket::UnknownSocketError; });
    reasons.push_back(SocketReason(socket.error()));
    std::vector<QString> captions;
    for (const QString& reason : reasons)
        captions.push_back(FromAnsi(ErrorText(ToAnsi(reason))));
    captions.push_back(FromAnsi(std::string(kTimeOutText)));
    return captions;
}

// A page whose two-tab rows carry the widest numbers.
std::string WidestPage() {
    // A blank line ends the headers; then follow the marker and five groups of name, percent and
    // bar width. ContestantName counts from 1 and the array from 0, hence i - 1.
    std::string page = "HTTP/1.1 200 OK\r\n\r\n" + std::string(kBlockMarker);
    const char* pct[] = {"100,00%", "100,00%", "100,00%", "100,00%", "100,00%"};
    for (int i = 1; i <= 5; ++i)
        page += std::string(ContestantName(i)) + std::string(kPercentMarker) + pct[i - 1] +
                std::string(kBarMarker) + "25px";
    return page;
}

TEST_F(TextFits, Kordaxi) {
    PollerFixture p;
    p.Start();
    p.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.form.get()));
    p.form->PosesGet(WidestPage());
    p.form->Label1()->setText(FromAnsi(DurationText(44.999, 99999, ',')));
    p.form->Label2()->setText(FromAnsi(ProgressText(44.999, ',')));
    p.form->Text2()->setText(QStringLiteral("65"));

    for (const QLabel* label : p.form->findChildren<QLabel*>())
        ExpectFits(label);

    // An error's caption stays whole in the label and its tooltip, and is drawn cut to fit.
    auto* status = qobject_cast<ElidedLabel*>(p.form->Label1());
    ASSERT_NE(status, nullptr);
    for (const QString& caption : ErrorCaptions()) {
        Q_EMIT p.form->Cycle().Label1Caption(caption);
        EXPECT_EQ(status->text(), caption);
        const QString shown = status->ShownText();
        if (status->Elided()) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(caption.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_TRUE(status->toolTip().split(QLatin1Char('\n')).contains(caption))
                << status->toolTip().toStdString();
        } else {
            EXPECT_EQ(shown, caption);
        }
        const QRect room = status->contentsRect();
        ExpectInside(QFontMetrics(status->font()).boundingRect(room, status->alignment(), shown),
                     room, status, qPrintable(caption));
    }
    for (const QPushButton* button : p.form->findChildren<QPushButton*>())
        ExpectFits(button);
    for (const QGroupBox* frame : p.form->findChildren<QGroupBox*>())
        ExpectFits(frame);
    ExpectFits(p.form->Text2());

    ASSERT_EQ(p.form->Text1()->document()->blockCount(), 5);
    EXPECT_EQ(p.form->Text1()->toPlainText(),
              FromAnsi(StatusText(MakeSample(100, 100, 100, 100, 100), ','))
                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    ExpectOneColumn(NumberXs(p.form->Text1()), 5, "status box");
    ExpectRoomBeforeNumbers(p.form->Text1(), "status box");
    const std::vector<QRect> rows = ExpectFits(p.form->Text1());
    // Every value whole beside the bar pictures, left of them.
    for (const QRect& row : rows) {
        EXPECT_LT(row.right(), p.form->Picture2()->geometry().left());
        EXPECT_LT(row.right(), p.form->Picture1()->mapTo(p.form.get(), QPoint(0, 0)).x());
    }
}

TEST_F(TextFits, DetailWindow) {
    TempDir dir;
    FixedClock clock{2030, 1, 1, 0, 0, 0};
    const WholeHourGmt gmt(-3, clock);
    miniinffrm detail;
    // The longest month word and the widest numbers.
    detail.SetText(FromAnsi(DetailText(MakeSample(100, 100, 100, 100, 100, 39351, 0.5), gmt, ',')));
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    ASSERT_EQ(detail.Text1()->document()->blockCount(), 6);
    ExpectOneColumn(NumberXs(detail.Text1()), 5, "detail window");
    ExpectRoomBeforeNumbers(detail.Text1(), "detail window");
    ExpectFits(detail.Text1());
}

TEST_F(TextFits, Confluo) {
    TempDir dir;
    for (const char* name : {kMainLogName, kDeltaLogName})
        WriteFile(dir.file(name), std::string(HeaderLine()));
    FixedClock clock{2030, 1, 1, 0, 0, 0};
    const WholeHourGmt gmt(-3, clock);
    RecordingMergeMessages messages;
    calcFrm form(QString::fromStdString(dir.path()), gmt, ',', messages);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectFits(form.Command1());
    QListWidget* list = form.List1();
    ASSERT_EQ(list->count(), 2);
    const int indicator = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list);
    for (int i = 0; i < list->count(); ++i) {
        const QRect item = list->visualItemRect(list->item(i));
        const QFontMetrics metrics(list->font());
        // The check box, a gap, the name.
        const QRect text(item.left() + indicator + 8, item.top(),
                         metrics.horizontalAdvance(list->item(i)->text()), metrics.height());
        ExpectInside(text, list->viewport()->rect().intersected(item), list,
                     qPrintable(list->item(i)->text()));
    }

    // Its chart window, opened from a log.
    Form2 chart(gmt, ',', dir.file(kDeltaLogName));
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    ExpectFits(chart.Check1());
    ExpectFits(chart.Text1());
}

// The darkest grey level drawn inside the box's text area.
int DarkestText(QLineEdit* box) {
    const QImage image = box->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) + 2;
    const QRect room = box->rect().adjusted(frame, frame, -frame, -frame);
    int darkest = 255;
    for (int y = int(room.top() * ratio); y < int((room.bottom() + 1) * ratio); ++y)
        for (int x = int(room.left() * ratio); x < int((room.right() + 1) * ratio); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

TEST_F(TextFits, AlertsDialog) {
    // Opened from the window's menu, as the user opens it.
    PollerFixture p;
    p.Start();
    p.form->show();
    AlertsDialog& dialog = *p.form->Alerts().OpenDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // No wider than the screen, which is narrow at a large scale.
    EXPECT_LE(dialog.frameGeometry().width(), dialog.screen()->availableGeometry().width());
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        ExpectFits(label);
    for (const QCheckBox* box : dialog.findChildren<QCheckBox*>())
        ExpectFits(box);
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        ExpectFits(button);
    // Each hint whole in its empty box, and room for an address or a command line.
    const QFontMetrics metrics(dialog.font());
    for (QLineEdit* box : {dialog.Gap(), dialog.Webhook(), dialog.Command()}) {
        // Measured as a text of the same words.
        ASSERT_FALSE(box->placeholderText().isEmpty());
        box->setText(box->placeholderText());
        ExpectFits(box);
        box->clear();
    }
    for (QLineEdit* box : {dialog.Webhook(), dialog.Command()})
        EXPECT_GE(box->width(), metrics.horizontalAdvance(QString(40, QLatin1Char('0'))))
            << box->width();

    // A hint reads as a hint: lighter than what is typed, in the palette's placeholder colour.
    dialog.Command()->clear();
    dialog.Webhook()->setText(QStringLiteral("https://example.org/hook"));
    const QColor hint = dialog.Command()->palette().color(QPalette::PlaceholderText);
    const QColor typed = dialog.Command()->palette().color(QPalette::Text);
    EXPECT_NE(hint.rgba(), typed.rgba());
    const int hintDarkest = DarkestText(dialog.Command());
    const int typedDarkest = DarkestText(dialog.Webhook());
    EXPECT_GE(hintDarkest, typedDarkest + 60) << hintDarkest << " against " << typedDarkest;
}

// Asks for a face that is not installed and expects Liberation Sans in its place, with the size
// and the bold weight kept.
TEST_F(TextFits, MissingFacesFallBackToScalableTwins) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        GTEST_SKIP() << "Liberation Sans is not installed (fonts-liberation)";
    for (const qreal r : {1.0, 2.0}) {
        const QFont font = CompatibleFont(QStringLiteral("No Such Face"), 9, true, r);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
        EXPECT_TRUE(font.bold());
        EXPECT_EQ(font.pointSizeF(), 9);
        // The ratio is an argument here, so the choice for 2 is tested even in a run at 1.
        EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(QFontInfo(FormsFont(2.0)).family()));
    }
    // The bitmap face stays where it draws as designed.
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        EXPECT_EQ(QFontInfo(FormsFont(1.0)).family(), QStringLiteral("MS Sans Serif"));
    }
}

}  // namespace
