/*
 * Checks a freshly built main window, piece by piece, against tables of expected values: object
 * names, the widget tree, layouts, size limits, style sheets, button states and signal
 * connections. Each test slot builds its own MainWindow, so no test or data row sees what another
 * changed. The tables name widgets and layouts by string, and members() turns those names back
 * into the window's pointers. Later tests also show the window and check what only holds then,
 * such as input handling, painted colours and geometry.
 */
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSpacerItem>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

namespace {

// receivers() is protected. A pointer to it, named through a class that makes
// it public, calls it on any QObject without pretending the object is something else.
class SignalPeek : public QObject
{
public:
    // The signal must be spelled as SIGNAL() produces it, with the code digit in front. A
    // signature the sender does not have also counts as 0, so a check for zero depends on the
    // exact spelling.
    static int receiversOf(const QObject *sender, const char *signal)
    {
        // The pointer's type is a member of QObject, because that is where receivers() is
        // declared. Written as &QObject::receivers it would not compile here, since a protected
        // member may only be named through the derived class.
        int (QObject::*receivers)(const char *) const = &SignalPeek::receivers;
        return (sender->*receivers)(signal);
    }
};

// Stores widgets and layouts alike as QObject pointers, so one table can hold both and callers go
// back with qobject_cast. A name missing from the table makes value() return null, and so does a
// cast to the wrong type. The keys are typed by hand, and objectNamesMatchMembers() ties them to
// the real object names.
QHash<QString, QObject *> members(MainWindow &w)
{
    QHash<QString, QObject *> m;
    const auto add = [&m](const char *name, QObject *object) {
        m.insert(QString::fromLatin1(name), object);
    };
    add("centralwidget", w.centralwidget);
    add("verticalLayout", w.verticalLayout);
    add("frame_3", w.frame_3);
    add("horizontalLayout", w.horizontalLayout);
    add("frame_4", w.frame_4);
    add("verticalLayout_2", w.verticalLayout_2);
    add("label", w.label);
    add("frame_5", w.frame_5);
    add("horizontalLayout_3", w.horizontalLayout_3);
    add("lineEdit", w.lineEdit);
    add("pushButton_3", w.pushButton_3);
    add("frame_6", w.frame_6);
    add("horizontalLayout_2", w.horizontalLayout_2);
    add("pushButton", w.pushButton);
    add("pushButton_2", w.pushButton_2);
    add("frame_2", w.frame_2);
    add("horizontalLayout_7", w.horizontalLayout_7);
    add("scrollArea", w.scrollArea);
    add("scrollAreaWidgetContents", w.scrollAreaWidgetContents);
    add("verticalLayout_4", w.verticalLayout_4);
    add("frame", w.frame);
    add("horizontalLayout_4", w.horizontalLayout_4);
    add("frame_7", w.frame_7);
    add("horizontalLayout_5", w.horizontalLayout_5);
    add("pushButton_4", w.pushButton_4);
    add("pushButton_5", w.pushButton_5);
    add("pushButton_6", w.pushButton_6);
    add("frame_8", w.frame_8);
    add("horizontalLayout_6", w.horizontalLayout_6);
    add("pushButton_8", w.pushButton_8);
    add("pushButton_7", w.pushButton_7);
    return m;
}

// Decodes as UTF-8 because several expected texts and font names are Chinese; a Latin-1 conversion
// would turn each of their bytes into a separate character.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The colour that covers most of the widget's own pixels.
QColor dominantColour(QWidget *widget)
{
    // grab() paints the child widgets too, so a background is found only when it covers more
    // pixels than any single colour drawn on top of it.
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    // Forcing the alpha byte to 255 makes pixels that differ only in alpha count as the same
    // colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    // Starting below zero lets the first counted colour win. On equal counts the one met first
    // stays, and hash order is not fixed. An image without pixels leaves best at 0, which QColor
    // turns into black.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

using Slot = void (MainWindow::*)();

} // namespace

// Lets a pointer to member travel through a test data column and QFETCH. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Slot)

class TestMainWindowForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void window()
    {
        MainWindow w;
        QCOMPARE(w.objectName(), s("MainWindow"));
        QCOMPARE(w.size(), QSize(817, 600));
        QCOMPARE(w.styleSheet(), s("QFrame{border:none;}"));
        QCOMPARE(w.windowTitle(), s("MainWindow"));
        // The low byte of the flags holds the window type and the rest are hints. Qt::Window with
        // the frameless hint is 0x801, and masking leaves 0x800; the type is compared separately
        // on the next line.
        QCOMPARE(w.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
        QCOMPARE(w.windowType(), Qt::Window);
        QVERIFY(w.parentWidget() == nullptr);
        QCOMPARE(w.centralWidget(), w.centralwidget);
        // Searching the children matters here: calling menuBar() or statusBar() on a QMainWindow
        // creates the bar when there is none, so the question would change the answer.
        QVERIFY(w.findChildren<QMenuBar *>().isEmpty());
        QVERIFY(w.findChildren<QToolBar *>().isEmpty());
        QVERIFY(w.findChildren<QStatusBar *>().isEmpty());
        QVERIFY(!w.hasMouseTracking());
    }

    void objectNamesMatchMembers()
    {
        MainWindow w;
        const auto m = members(w);
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            // The null check comes first because the next line dereferences the pointer, and it
            // prints the member's name on failure.
            QVERIFY2(it.value(), qPrintable(it.key()));
            QCOMPARE(it.value()->objectName(), it.key());
        }
    }

    void tree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("layout");
        // Index within the layout, where spacers count as items too. In horizontalLayout the
        // frames sit at 0, 1 and 3, because the spacer checked in spacers() takes 2.
        QTest::addColumn<int>("position");
        const auto row = [](const char *name, const char *cls, const char *parent,
                            const char *layout, int position) {
            QTest::newRow(name) << s(name) << QByteArray(cls) << s(parent) << s(layout) << position;
        };
        row("frame_3", "QFrame", "centralwidget", "verticalLayout", 0);
        row("frame_4", "QFrame", "frame_3", "horizontalLayout", 0);
        row("label", "QLabel", "frame_4", "verticalLayout_2", 0);
        row("frame_5", "QFrame", "frame_3", "horizontalLayout", 1);
        row("lineEdit", "QLineEdit", "frame_5", "horizontalLayout_3", 0);
        row("pushButton_3", "QPushButton", "frame_5", "horizontalLayout_3", 1);
        row("frame_6", "QFrame", "frame_3", "horizontalLayout", 3);
        row("pushButton", "QPushButton", "frame_6", "horizontalLayout_2", 0);
        row("pushButton_2", "QPushButton", "frame_6", "horizontalLayout_2", 1);
        row("frame_2", "QFrame", "centralwidget", "verticalLayout", 1);
        row("scrollArea", "QScrollArea", "frame_2", "horizontalLayout_7", 0);
        row("frame", "QFrame", "centralwidget", "verticalLayout", 2);
        row("frame_7", "QFrame", "frame", "horizontalLayout_4", 0);
        row("pushButton_4", "QPushButton", "frame_7", "horizontalLayout_5", 0);
        row("pushButton_5", "QPushButton", "frame_7", "horizontalLayout_5", 1);
        row("pushButton_6", "QPushButton", "frame_7", "horizontalLayout_5", 2);
        row("frame_8", "QFrame", "frame", "horizontalLayout_4", 2);
        row("pushButton_8", "QPushButton", "frame_8", "horizontalLayout_6", 0);
        row("pushButton_7", "QPushButton", "frame_8", "horizontalLayout_6", 1);
    }
    void tree()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, className);
        QFETCH(QString, parent);
        QFETCH(QString, layout);
        QFETCH(int, position);
        MainWindow w;
        const auto m = members(w);
        // Gives null both for a name that is not in the table and for a layout, so a wrong row
        // fails at the check below instead of crashing.
        auto *widget = qobject_cast<QWidget *>(m.value(name));
        QVERIFY(widget);
        QCOMPARE(QByteArray(widget->metaObject()->className()), className);
        QCOMPARE(widget->parent(), m.value(parent));
        auto *box = qobject_cast<QLayout *>(m.value(layout));
        // A layout hands its widgets to the widget it is installed on, so the layout's owner and
        // the widget's parent have to be the same object.
        QCOMPARE(static_cast<QObject *>(box->parentWidget()), m.value(parent));
        QCOMPARE(box->itemAt(position)->widget(), widget);
        // With a box stretch of 0, QBoxLayout falls back on the stretch in each widget's size
        // policy. The proportions therefore come from the values that frames() checks, and a
        // non-zero value here would override them.
        if (auto *boxLayout = qobject_cast<QBoxLayout *>(box))
            QCOMPARE(boxLayout->stretch(position), 0);
        // An empty alignment lets the widget fill its whole cell; with a flag set it would shrink
        // towards its size hint.
        QCOMPARE(box->itemAt(position)->alignment(), Qt::Alignment());
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("count");
        // -1: the style's value is expected there.
        QTest::addColumn<QList<int>>("margins");
        QTest::addColumn<int>("spacing");
        // Margins are given in the order left, top, right, bottom, which the test body relies on
        // when it pairs them with the style metrics.
        const auto row = [](const char *name, const char *owner, int count, QList<int> margins,
                            int spacing) {
            QTest::newRow(name) << s(name) << s(owner) << count << margins << spacing;
        };
        row("verticalLayout", "centralwidget", 3, {0, 0, 0, 0}, 0);
        row("horizontalLayout", "frame_3", 4, {-1, -1, -1, -1}, -1);
        row("verticalLayout_2", "frame_4", 1, {0, 0, 0, 0}, 0);
        // Only the right margin comes from the style here; the other three sides and the spacing
        // must be exactly zero.
        row("horizontalLayout_3", "frame_5", 2, {0, 0, -1, 0}, 0);
        row("horizontalLayout_2", "frame_6", 2, {-1, -1, -1, -1}, -1);
        row("horizontalLayout_7", "frame_2", 1, {-1, -1, -1, -1}, -1);
        // The count of 0 holds for a window that has only been constructed.
        row("verticalLayout_4", "scrollAreaWidgetContents", 0, {-1, -1, -1, -1}, -1);
        row("horizontalLayout_4", "frame", 3, {-1, -1, -1, -1}, -1);
        row("horizontalLayout_5", "frame_7", 3, {-1, 0, -1, 0}, -1);
        row("horizontalLayout_6", "frame_8", 2, {-1, 0, -1, 0}, -1);
    }
    void layouts()
    {
        QFETCH(QString, name);
        QFETCH(QString, owner);
        QFETCH(int, count);
        QFETCH(QList<int>, margins);
        QFETCH(int, spacing);
        MainWindow w;
        const auto m = members(w);
        auto *box = qobject_cast<QLayout *>(m.value(name));
        QVERIFY(box);
        auto *ownerWidget = qobject_cast<QWidget *>(m.value(owner));
        QCOMPARE(ownerWidget->layout(), box);
        QCOMPARE(box->count(), count);
        QStyle *style = ownerWidget->style();
        // The order must match both sides[] and the margins column, since the loop uses one index
        // for all three.
        const QStyle::PixelMetric metrics[] = {QStyle::PM_LayoutLeftMargin, QStyle::PM_LayoutTopMargin,
                                               QStyle::PM_LayoutRightMargin,
                                               QStyle::PM_LayoutBottomMargin};
        const QMargins actual = box->contentsMargins();
        const int sides[] = {actual.left(), actual.top(), actual.right(), actual.bottom()};
        for (int i = 0; i < 4; ++i) {
            // For horizontalLayout_3 the margins are {0, 0, -1, 0}: indexes 0, 1 and 3 expect 0 as
            // written, while index 2 asks the style for PM_LayoutRightMargin. Asking at run time
            // keeps the test independent of the style in use.
            const int expected = margins.at(i) >= 0
                ? margins.at(i)
                : style->pixelMetric(metrics[i], nullptr, ownerWidget);
            QCOMPARE(sides[i], expected);
        }
        // A spacing of -1 is not compared with an exact number. It only has to be non-zero, which
        // tells it apart from a layout whose spacing was set to 0, unless the style itself uses 0.
        if (spacing >= 0)
            QCOMPARE(box->spacing(), spacing);
        else
            QVERIFY(box->spacing() != 0 || style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) == 0);
    }

    void spacers_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("width");
        // These are the positions that tree_data() leaves free: 2 in the top bar and 1 in the
        // bottom bar.
        QTest::newRow("top bar") << s("horizontalLayout") << 2 << 40;
        QTest::newRow("bottom bar") << s("horizontalLayout_4") << 1 << 252;
    }
    void spacers()
    {
        QFETCH(QString, layout);
        QFETCH(int, position);
        QFETCH(int, width);
        MainWindow w;
        auto *box = qobject_cast<QLayout *>(members(w).value(layout));
        // spacerItem() returns null when the item at that position is a widget or a layout, so the
        // next check also proves the kind of item.
        QSpacerItem *spacer = box->itemAt(position)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(width, 20));
        // The expanding width takes up the room that the capped frames beside it cannot use, which
        // pushes the last frame to the right edge.
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }

    void frames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("horizontalStretch");
        QTest::addColumn<int>("verticalStretch");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QString>("styleSheet");
        // The policies are stored as int to fit the int columns; the test body casts the widget's
        // values the same way before comparing.
        const int pref = QSizePolicy::Preferred, exp = QSizePolicy::Expanding;
        // QWIDGETSIZE_MAX is Qt's default maximum, so it means no limit in that direction.
        const int none = QWIDGETSIZE_MAX;
        QTest::newRow("frame_3") << s("frame_3") << pref << exp << 0 << 1 << QSize(none, 64)
                                 << s("background-color: rgb(35, 38, 41);");
        QTest::newRow("frame_4") << s("frame_4") << exp << pref << 3 << 0 << QSize(187, none)
                                 << QString();
        QTest::newRow("frame_5") << s("frame_5") << exp << pref << 7 << 0 << QSize(437, none)
                                 << QString();
        QTest::newRow("frame_6") << s("frame_6") << exp << pref << 1 << 0 << QSize(82, none)
                                 << QString();
        // The three stacked frames have vertical stretches 1, 8 and 1. By stretch alone a height
        // of 600 would split into 60, 480 and 60, but the bottom frame is capped at 58, so the
        // layout has to give the difference to the others.
        QTest::newRow("frame_2") << s("frame_2") << pref << exp << 0 << 8 << QSize(none, none)
                                 << s("background-color: rgb(26, 26, 26);");
        // Compared character for character, so the line of four spaces and the uneven indentation
        // are part of the expected value. The disabled and enabled rules reach the buttons inside
        // this frame, and bottomBarColours() checks their effect.
        QTest::newRow("frame") << s("frame") << pref << exp << 0 << 1 << QSize(none, 58)
                               << s("QFrame{background-color: rgb(35, 38, 41);}\n"
                                    "QPushButton:disabled {\n"
                                    "  background-color: rgb(28, 62, 72);\n"
                                    "    \n"
                                    "    color: rgb(107, 107, 107);\n"
                                    "    font: 10pt \"微软雅黑\";\n"
                                    "}\n"
                                    "\n"
                                    "QPushButton:enabled {\n"
                                    " background-color: rgb(28, 62, 72);\n"
                                    "color: rgb(255, 255, 255);\n"
                                    "font: 10pt \"微软雅黑\";\n"
                                    "}");
        // The two bottom groups share the width 3 to 2 until they reach their limits of 298 and
        // 199.
        QTest::newRow("frame_7") << s("frame_7") << exp << pref << 3 << 0 << QSize(298, none)
                                 << QString();
        QTest::newRow("frame_8") << s("frame_8") << exp << pref << 2 << 0 << QSize(199, none)
                                 << QString();
    }
    void frames()
    {
        QFETCH(QString, name);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QFETCH(int, horizontalStretch);
        QFETCH(int, verticalStretch);
        QFETCH(QSize, maximum);
        QFETCH(QString, styleSheet);
        MainWindow w;
        auto *frame = qobject_cast<QFrame *>(members(w).value(name));
        QVERIFY(frame);
        const QSizePolicy policy = frame->sizePolicy();
        QCOMPARE(int(policy.horizontalPolicy()), horizontal);
        QCOMPARE(int(policy.verticalPolicy()), vertical);
        QCOMPARE(policy.horizontalStretch(), horizontalStretch);
        QCOMPARE(policy.verticalStretch(), verticalStretch);
        QVERIFY(!policy.hasHeightForWidth());
        QCOMPARE(frame->maximumSize(), maximum);
        QCOMPARE(frame->styleSheet(), styleSheet);
        QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
        QCOMPARE(frame->frameShadow(), QFrame::Raised);
    }

    void otherWidgets()
    {
        MainWindow w;
        QCOMPARE(w.label->styleSheet(), s("font: 75 16pt \"微软雅黑\";\ncolor: rgb(255, 255, 255);"));
        QCOMPARE(w.label->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(w.label->text(), s("Plenvora"));

        QCOMPARE(w.lineEdit->styleSheet(), s("background-color: rgb(27, 27, 27);\n"
                                             "border:none;\n"
                                             "color: rgb(255, 255, 255);\n"
                                             "\n"));
        // The style sheet above names no font, so the family has to come from the widget's font,
        // while size and weight stay those of the application.
        QCOMPARE(w.lineEdit->font().family(), s("微软雅黑"));
        QCOMPARE(w.lineEdit->font().pointSizeF(), QApplication::font().pointSizeF());
        QCOMPARE(w.lineEdit->font().weight(), QApplication::font().weight());
        QVERIFY(w.lineEdit->text().isEmpty());
        QVERIFY(w.lineEdit->placeholderText().isEmpty());
        // Compared with a new QLineEdit, so the test follows Qt's default without repeating its
        // number.
        QCOMPARE(w.lineEdit->maxLength(), QLineEdit().maxLength());

        QCOMPARE(w.pushButton_3->styleSheet(), s("display: inline-block;"));

        QCOMPARE(w.scrollArea->minimumSize(), QSize(0, 0));
        QVERIFY(w.scrollArea->widgetResizable());
        QCOMPARE(w.scrollArea->widget(), w.scrollAreaWidgetContents);
        // QScrollArea moves its content widget into the viewport. The viewport is not in
        // members(), which is why this parent is checked here and not by a row in tree_data().
        QCOMPARE(w.scrollAreaWidgetContents->parentWidget(), w.scrollArea->viewport());
        QCOMPARE(w.scrollAreaWidgetContents->minimumSize(), QSize(0, 0));
        QCOMPARE(w.scrollAreaWidgetContents->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(w.scrollAreaWidgetContents->layout(), w.verticalLayout_4);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<QSize>("iconSize"); // invalid: the style's
        QTest::newRow("search") << s("pushButton_3") << true << QString() << false << true
                                << QSize(16, 17);
        QTest::newRow("minimise") << s("pushButton") << true << QString() << true << true << QSize();
        QTest::newRow("close") << s("pushButton_2") << true << QString() << true << true << QSize();
        // From here on the rows are the bottom bar, whose buttons all start disabled.
        QTest::newRow("previous") << s("pushButton_4") << false << s("上一页") << false << false
                                  << QSize();
        QTest::newRow("next") << s("pushButton_5") << false << s("下一页") << false << false << QSize();
        QTest::newRow("more") << s("pushButton_6") << false << s("更多") << false << false << QSize();
        QTest::newRow("select all") << s("pushButton_8") << false << s("全选") << false << false
                                    << QSize();
        QTest::newRow("download") << s("pushButton_7") << false << s("下载") << false << false
                                  << QSize();
    }
    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(bool, flat);
        QFETCH(bool, hasIcon);
        QFETCH(QSize, iconSize);
        MainWindow w;
        auto *button = qobject_cast<QPushButton *>(members(w).value(name));
        QVERIFY(button);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isFlat(), flat);
        QCOMPARE(!button->icon().isNull(), hasIcon);
        // An icon can be non-null although its image file cannot be read, so a pixmap is requested
        // to prove that the image loads.
        if (hasIcon)
            QVERIFY(!button->icon().pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off).isNull());
        const int styleSize = button->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, button);
        // A default QSize is -1 by -1 and therefore invalid, which selects the style's own icon
        // size; only the search button expects a fixed 16 by 17.
        QCOMPARE(button->iconSize(), iconSize.isValid() ? iconSize : QSize(styleSize, styleSize));
        // The buttons that start disabled carry no style sheet of their own, so their colours can
        // only come from a parent's rules, such as those of frame.
        if (!enabled)
            QVERIFY(button->styleSheet().isEmpty());
    }

    void connections_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Slot>("slot");
        // The cast gives the value exactly the column's type, which Qt Test checks when a row is
        // filled. It would also pick the version without arguments if the method were overloaded.
        QTest::newRow("search") << s("pushButton_3") << Slot(&MainWindow::search);
        QTest::newRow("more") << s("pushButton_6") << Slot(&MainWindow::get_more);
        QTest::newRow("download") << s("pushButton_7") << Slot(&MainWindow::download_checked);
        QTest::newRow("select all") << s("pushButton_8") << Slot(&MainWindow::all_check);
        QTest::newRow("next") << s("pushButton_5") << Slot(&MainWindow::nextpage);
        QTest::newRow("previous") << s("pushButton_4") << Slot(&MainWindow::backpage);
        QTest::newRow("close") << s("pushButton_2") << Slot(&MainWindow::windowclose);
        QTest::newRow("minimise") << s("pushButton") << Slot(&MainWindow::minisize);
    }
    void connections()
    {
        QFETCH(QString, name);
        QFETCH(Slot, slot);
        MainWindow w;
        auto *button = qobject_cast<QPushButton *>(members(w).value(name));
        // Three steps together pin the connection down: there is one receiver, disconnecting
        // exactly this slot of this window succeeds, and none remains afterwards. The count alone
        // would not show which slot is connected.
        QCOMPARE(SignalPeek::receiversOf(button, SIGNAL(released())), 1);
        QCOMPARE(SignalPeek::receiversOf(button, SIGNAL(clicked(bool))), 0);
        QCOMPARE(SignalPeek::receiversOf(button, SIGNAL(pressed())), 0);
        QCOMPARE(SignalPeek::receiversOf(button, SIGNAL(toggled(bool))), 0);
        // The one connection goes to this slot of this window.
        QVERIFY(QObject::disconnect(button, &QPushButton::released, &w, slot));
        QCOMPARE(SignalPeek::receiversOf(button, SIGNAL(released())), 0);
    }

    void addressFieldIsNotConnected()
    {
        MainWindow w;
        // QLineEdit's own signals; the style watches destroyed() of every widget it polishes.
        const QMetaObject *meta = &QLineEdit::staticMetaObject;
        // Starting at methodOffset() skips inherited methods, so destroyed() from QObject is left
        // out while the signals QLineEdit declares itself are covered.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // Rebuilds what SIGNAL() would give: the code 2 followed by the signature, for example
            // "2returnPressed()". Without the digit receivers() would not recognise the string as
            // a signal.
            const QByteArray signal = QByteArray::number(QSIGNAL_CODE) + method.methodSignature();
            QVERIFY2(SignalPeek::receiversOf(w.lineEdit, signal.constData()) == 0,
                     method.methodSignature().constData());
        }
        // Enter starts nothing: the search button stays enabled, the field keeps its text.
        w.show();
        // Focus and key input depend on a window that is really on screen, so the test waits for
        // it before typing.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.lineEdit->setFocus();
        QTest::keyClicks(w.lineEdit, QStringLiteral("https://example.invalid/search?q=x"));
        // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them
        // separately, so both are tried.
        QTest::keyClick(w.lineEdit, Qt::Key_Return);
        QTest::keyClick(w.lineEdit, Qt::Key_Enter);
        QVERIFY(w.pushButton_3->isEnabled());
        QCOMPARE(w.lineEdit->text(), s("https://example.invalid/search?q=x"));
        // The list is optional, and no value here means that typing and Enter have not led to a
        // search result.
        QVERIFY(!w.itemlist.has_value());
    }

    void actsOnReleaseNotPress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("minimise") << s("pushButton");
        QTest::newRow("close") << s("pushButton_2");
    }
    void actsOnReleaseNotPress()
    {
        QFETCH(QString, name);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *button = qobject_cast<QPushButton *>(members(w).value(name));
        QTest::mousePress(button, Qt::LeftButton);
        // These two checks sit between press and release: a slot bound to pressed() would already
        // have closed or minimised the window here.
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QTest::mouseRelease(button, Qt::LeftButton);
        // Both rows share this body, so the expected end state depends on the button: minimise
        // leaves a minimised window, close a hidden one.
        if (button == w.pushButton)
            QVERIFY(w.isMinimized());
        else
            QVERIFY(!w.isVisible());
    }

    void bottomBarColours()
    {
        MainWindow w;
        w.show();
        // Style sheets take effect on palette and font when a widget is polished, which happens by
        // its first showing; reading them earlier could give the inherited values.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QPushButton *> bottom = {w.pushButton_4, w.pushButton_5, w.pushButton_6,
                                             w.pushButton_8, w.pushButton_7};
        for (QPushButton *button : bottom) {
            // The numbers repeat the QPushButton:disabled rule in the sheet of frame, read back
            // through the disabled colour group.
            QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::Button),
                     QColor(28, 62, 72));
            QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
                     QColor(107, 107, 107));
            QCOMPARE(button->font().pointSize(), 10);
            QCOMPARE(button->font().family(), s("微软雅黑"));
        }
        // Enabled by a search: white text on the same background.
        w.pushButton_4->setEnabled(true);
        // Enabling the button switches it to the QPushButton:enabled rule, which keeps the
        // background at 28, 62, 72 and changes only the text colour.
        QCOMPARE(w.pushButton_4->palette().color(QPalette::Active, QPalette::Button),
                 QColor(28, 62, 72));
        QCOMPARE(w.pushButton_4->palette().color(QPalette::Active, QPalette::ButtonText),
                 QColor(Qt::white));
        // These two backgrounds are judged by painted pixels, so a child that covered most of the
        // frame in another colour would fail the check even with the right style sheet.
        QCOMPARE(dominantColour(w.frame_3), QColor(35, 38, 41));
        QCOMPARE(dominantColour(w.frame_2), QColor(26, 26, 26));
    }

    void shownSizes()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(817, 600));
        // Stacked with no margin or spacing.
        QCOMPARE(w.frame_3->geometry().top(), 0);
        // QRect::bottom() is top plus height minus 1. A frame at 0 with height 60 has bottom 59,
        // so the one directly below starts at 60.
        QCOMPARE(w.frame_2->geometry().top(), w.frame_3->geometry().bottom() + 1);
        QCOMPARE(w.frame->geometry().top(), w.frame_2->geometry().bottom() + 1);
        QCOMPARE(w.frame->geometry().bottom(), w.centralwidget->height() - 1);
        QVERIFY(w.frame_3->height() <= 64);
        QVERIFY(w.frame->height() <= 58);

        // Large enough for every limit to matter: a tenth of 1400 is 140, well above 64 and 58,
        // and the top bar's limits add up to 187 + 437 + 82 = 706 of 2400 pixels, leaving the rest
        // to margins, spacing and the spacer.
        w.resize(2400, 1400);
        // The window system may apply a resize later, so the test waits for the new width before
        // it measures anything.
        QTRY_COMPARE(w.centralwidget->width(), 2400);
        // Lets layout requests still in the queue run, so the inner frames have their final sizes
        // too.
        QCoreApplication::processEvents();
        QVERIFY(w.frame_3->height() <= 64);
        QVERIFY(w.frame->height() <= 58);
        QVERIFY(w.frame_4->width() <= 187);
        QVERIFY(w.frame_5->width() <= 437);
        QVERIFY(w.frame_6->width() <= 82);
        QVERIFY(w.frame_7->width() <= 298);
        QVERIFY(w.frame_8->width() <= 199);
        // The scroll area sizes its content widget to the viewport.
        QCOMPARE(w.scrollAreaWidgetContents->size(), w.scrollArea->viewport()->size());
    }

    void retranslateRestoresTextsOnly()
    {
        MainWindow w;
        // Label and button texts belong to retranslateUi() and must come back. The typed address
        // and the window size are the user's state and must survive the call.
        w.label->setText(QStringLiteral("x"));
        w.pushButton_7->setText(QStringLiteral("y"));
        w.lineEdit->setText(QStringLiteral("kept"));
        w.resize(900, 650);
        w.retranslateUi(&w);
        QCOMPARE(w.label->text(), s("Plenvora"));
        QCOMPARE(w.pushButton_7->text(), s("下载"));
        QCOMPARE(w.lineEdit->text(), s("kept"));
        QCOMPARE(w.size(), QSize(900, 650));
        QCOMPARE(w.windowTitle(), s("MainWindow"));
    }
};

// Creates the QApplication that widgets need, then runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
