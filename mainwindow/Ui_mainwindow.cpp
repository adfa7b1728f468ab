/*
 * Builds the widget tree of the main window and ties its buttons to MainWindow's slots. setupUi()
 * stacks three bands in one vertical layout: a top bar, a scrolling content area and a bottom bar;
 * each frame is created under its container and then added to that container's layout. Once the
 * tree is complete, retranslateUi() fills in the texts and the signals are connected. MainWindow
 * inherits the public widget pointers set here, so its paging code reads and changes them directly
 * and needs setupUi() to have run first.
 */
#include "mainwindow/Ui_mainwindow.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/resource.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QSize>
#include <QSizePolicy>
#include <QSpacerItem>

namespace {

// A size policy with stretches, keeping the widget's own height-for-width flag.
void setFramePolicy(QFrame *frame, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical,
                    int horizontalStretch, int verticalStretch)
{
    QSizePolicy sizePolicy(horizontal, vertical);
    // The layouts below are given no stretch factors of their own, so they share out space by
    // these values. Each counts only along the direction of the layout holding the frame, which is
    // why callers pass 0 for the other one.
    sizePolicy.setHorizontalStretch(horizontalStretch);
    sizePolicy.setVerticalStretch(verticalStretch);
    // A newly built policy has this flag off, so it is copied from the old policy before that one
    // is replaced.
    sizePolicy.setHeightForWidth(frame->sizePolicy().hasHeightForWidth());
    frame->setSizePolicy(sizePolicy);
}

// The empty QSize gives no size hint for the file. addFile() returns nothing, so a mistyped path
// goes unreported here and would leave a button without text blank.
QIcon iconFrom(const QString &path)
{
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

// Meant to run once per window, from the constructor after initUI(). A second call would build
// another tree and overwrite every pointer, while the slots go on using whatever the pointers
// name. It takes a MainWindow and not a plain QMainWindow because the connections need its slots.
void Ui_MainWindow::setupUi(MainWindow *window)
{
    // The icons below are resource paths; they must be registered by now.
    resource::load();

    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(817, 600);
    // The rule reaches all descendants and also matches subclasses of QFrame, such as QLabel and
    // QScrollArea. The StyledPanel and Raised settings below therefore draw no border.
    window->setStyleSheet(QStringLiteral("QFrame{border:none;}"));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    // Top bar.
    frame_3 = new QFrame(centralwidget);
    // The bands have stretches 1, 8 and 1, with the bars capped at 64 and 58. In a central widget
    // 1000 high a tenth would be 100, so both bars stop at their caps and the content gets 1000 -
    // 64 - 58 = 878.
    setFramePolicy(frame_3, QSizePolicy::Preferred, QSizePolicy::Expanding, 0, 1);
    // 16777215 is Qt's largest widget size and so means no limit in that direction; only the
    // height is capped.
    frame_3->setMaximumSize(QSize(16777215, 64));
    // With no selector, the colour also applies to the widgets inside the bar, unless one sets its
    // own as lineEdit does.
    frame_3->setStyleSheet(QStringLiteral("background-color: rgb(35, 38, 41);"));
    frame_3->setFrameShape(QFrame::StyledPanel);
    frame_3->setFrameShadow(QFrame::Raised);
    frame_3->setObjectName(QStringLiteral("frame_3"));
    horizontalLayout = new QHBoxLayout(frame_3);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    frame_4 = new QFrame(frame_3);
    setFramePolicy(frame_4, QSizePolicy::Expanding, QSizePolicy::Preferred, 3, 0);
    frame_4->setMaximumSize(QSize(187, 16777215));
    frame_4->setFrameShape(QFrame::StyledPanel);
    frame_4->setFrameShadow(QFrame::Raised);
    frame_4->setObjectName(QStringLiteral("frame_4"));
    verticalLayout_2 = new QVBoxLayout(frame_4);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    label = new QLabel(frame_4);
    label->setMaximumSize(QSize(16777215, 16777215));
    label->setStyleSheet(QStringLiteral("font: 75 16pt \"微软雅黑\";\n"
                                        "color: rgb(255, 255, 255);"));
    label->setObjectName(QStringLiteral("label"));
    verticalLayout_2->addWidget(label);
    horizontalLayout->addWidget(frame_4);

    frame_5 = new QFrame(frame_3);
    setFramePolicy(frame_5, QSizePolicy::Expanding, QSizePolicy::Preferred, 7, 0);
    frame_5->setMaximumSize(QSize(437, 16777215));
    frame_5->setStyleSheet(QString());
    frame_5->setFrameShape(QFrame::StyledPanel);
    frame_5->setFrameShadow(QFrame::Raised);
    frame_5->setObjectName(QStringLiteral("frame_5"));
    horizontalLayout_3 = new QHBoxLayout(frame_5);
    // A margin of -1 leaves that side to the style's default, while 0 removes it. The same mix in
    // the bottom bar keeps side margins but adds no height around the buttons.
    horizontalLayout_3->setContentsMargins(0, 0, -1, 0);
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    // This field is part of the paging state and not just input: backpage() works out the
    // neighbouring pages from its text, and nextpage() and get_more() write the address here
    // before loading it.
    lineEdit = new QLineEdit(frame_5);
    // The style sheet below names no font, so the family comes from this object; its size stays
    // the application's default.
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    lineEdit->setFont(font);
    // Overrides the bar's background for the field. The border has to be removed again here
    // because QLineEdit is not a QFrame, so the window's rule does not match it.
    lineEdit->setStyleSheet(QStringLiteral("background-color: rgb(27, 27, 27);\n"
                                           "border:none;\n"
                                           "color: rgb(255, 255, 255);\n"
                                           "\n"));
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    horizontalLayout_3->addWidget(lineEdit);
    pushButton_3 = new QPushButton(frame_5);
    pushButton_3->setStyleSheet(QStringLiteral("display: inline-block;"));
    pushButton_3->setText(QString());
    pushButton_3->setIcon(iconFrom(QStringLiteral(":/svgs/res/search.svg")));
    pushButton_3->setIconSize(QSize(16, 17));
    pushButton_3->setFlat(false);
    pushButton_3->setObjectName(QStringLiteral("pushButton_3"));
    horizontalLayout_3->addWidget(pushButton_3);
    horizontalLayout->addWidget(frame_5);

    // The spacer has no stretch, so the three frames share the width 3:7:1 first. Once they reach
    // their caps, 187 + 437 + 82 = 706, the spacer takes up further width and keeps the window
    // buttons at the right edge.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    frame_6 = new QFrame(frame_3);
    setFramePolicy(frame_6, QSizePolicy::Expanding, QSizePolicy::Preferred, 1, 0);
    frame_6->setMaximumSize(QSize(82, 16777215));
    frame_6->setFrameShape(QFrame::StyledPanel);
    frame_6->setFrameShadow(QFrame::Raised);
    frame_6->setObjectName(QStringLiteral("frame_6"));
    horizontalLayout_2 = new QHBoxLayout(frame_6);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    pushButton = new QPushButton(frame_6);
    pushButton->setText(QString());
    pushButton->setIcon(iconFrom(QStringLiteral(":/svgs/res/Minimize-1.svg")));
    pushButton->setFlat(true);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    horizontalLayout_2->addWidget(pushButton);
    pushButton_2 = new QPushButton(frame_6);
    pushButton_2->setText(QString());
    pushButton_2->setIcon(iconFrom(QStringLiteral(":/svgs/res/关闭1.svg")));
    pushButton_2->setFlat(true);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    horizontalLayout_2->addWidget(pushButton_2);
    horizontalLayout->addWidget(frame_6);

    verticalLayout->addWidget(frame_3);

    // Content area: the rows become children of scrollAreaWidgetContents.
    frame_2 = new QFrame(centralwidget);
    setFramePolicy(frame_2, QSizePolicy::Preferred, QSizePolicy::Expanding, 0, 8);
    frame_2->setStyleSheet(QStringLiteral("background-color: rgb(26, 26, 26);"));
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    frame_2->setObjectName(QStringLiteral("frame_2"));
    horizontalLayout_7 = new QHBoxLayout(frame_2);
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    scrollArea = new QScrollArea(frame_2);
    scrollArea->setMinimumSize(QSize(0, 0));
    // The contents widget follows the size of the viewport, so the geometry set below is only a
    // starting value.
    scrollArea->setWidgetResizable(true);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // Created without a parent; setWidget() below hands its ownership to the scroll area.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 799, 464));
    scrollAreaWidgetContents->setMinimumSize(QSize(0, 0));
    scrollAreaWidgetContents->setMaximumSize(QSize(16777215, 16777215));
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    verticalLayout_4 = new QVBoxLayout(scrollAreaWidgetContents);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    // The contents must already have their layout at this point, since QScrollArea may not show a
    // widget whose layout is added later.
    scrollArea->setWidget(scrollAreaWidgetContents);
    horizontalLayout_7->addWidget(scrollArea);
    verticalLayout->addWidget(frame_2);

    // Bottom bar.
    frame = new QFrame(centralwidget);
    setFramePolicy(frame, QSizePolicy::Preferred, QSizePolicy::Expanding, 0, 1);
    frame->setMaximumSize(QSize(16777215, 58));
    // Selectors are needed here because the button rules depend on state. Both states share
    // background and font, so the text colour alone, grey or white, shows whether a button can be
    // used.
    frame->setStyleSheet(QStringLiteral("QFrame{background-color: rgb(35, 38, 41);}\n"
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
                                        "}"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setObjectName(QStringLiteral("frame"));
    horizontalLayout_4 = new QHBoxLayout(frame);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));

    frame_7 = new QFrame(frame);
    setFramePolicy(frame_7, QSizePolicy::Expanding, QSizePolicy::Preferred, 3, 0);
    frame_7->setMaximumSize(QSize(298, 16777215));
    frame_7->setFrameShape(QFrame::StyledPanel);
    frame_7->setFrameShadow(QFrame::Raised);
    frame_7->setObjectName(QStringLiteral("frame_7"));
    horizontalLayout_5 = new QHBoxLayout(frame_7);
    horizontalLayout_5->setContentsMargins(-1, 0, -1, 0);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    pushButton_4 = new QPushButton(frame_7);
    // All five buttons of this bar start disabled, as there is no list and no page address yet.
    // The paging code enables them as these appear: get_more(), for instance, sets nexturl before
    // it enables pushButton_5.
    pushButton_4->setEnabled(false);
    pushButton_4->setStyleSheet(QString());
    pushButton_4->setObjectName(QStringLiteral("pushButton_4"));
    horizontalLayout_5->addWidget(pushButton_4);
    pushButton_5 = new QPushButton(frame_7);
    pushButton_5->setEnabled(false);
    pushButton_5->setStyleSheet(QString());
    pushButton_5->setObjectName(QStringLiteral("pushButton_5"));
    horizontalLayout_5->addWidget(pushButton_5);
    // get_more() disables this button only after it has found a further link; when it returns
    // early the button stays usable for another try.
    pushButton_6 = new QPushButton(frame_7);
    pushButton_6->setEnabled(false);
    pushButton_6->setStyleSheet(QString());
    pushButton_6->setObjectName(QStringLiteral("pushButton_6"));
    horizontalLayout_5->addWidget(pushButton_6);
    horizontalLayout_4->addWidget(frame_7);

    horizontalLayout_4->addItem(
        new QSpacerItem(252, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    frame_8 = new QFrame(frame);
    setFramePolicy(frame_8, QSizePolicy::Expanding, QSizePolicy::Preferred, 2, 0);
    frame_8->setMaximumSize(QSize(199, 16777215));
    frame_8->setFrameShape(QFrame::StyledPanel);
    frame_8->setFrameShadow(QFrame::Raised);
    frame_8->setObjectName(QStringLiteral("frame_8"));
    horizontalLayout_6 = new QHBoxLayout(frame_8);
    horizontalLayout_6->setContentsMargins(-1, 0, -1, 0);
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    // Added before pushButton_7 and so placed to its left; the numbers do not follow the order on
    // screen.
    pushButton_8 = new QPushButton(frame_8);
    pushButton_8->setEnabled(false);
    pushButton_8->setStyleSheet(QString());
    pushButton_8->setObjectName(QStringLiteral("pushButton_8"));
    horizontalLayout_6->addWidget(pushButton_8);
    pushButton_7 = new QPushButton(frame_8);
    pushButton_7->setEnabled(false);
    pushButton_7->setStyleSheet(QString());
    pushButton_7->setObjectName(QStringLiteral("pushButton_7"));
    horizontalLayout_6->addWidget(pushButton_7);
    horizontalLayout_4->addWidget(frame_8);

    verticalLayout->addWidget(frame);

    // The window takes ownership of the whole tree here, so Ui_MainWindow's raw pointers need no
    // deleting.
    window->setCentralWidget(centralwidget);

    // Has to follow the construction above, because it dereferences the label and the bottom
    // buttons.
    retranslateUi(window);

    // Every button acts on release. Enter in the address field is left unconnected.
    QObject::connect(pushButton_3, &QPushButton::released, window, &MainWindow::search);
    QObject::connect(pushButton_6, &QPushButton::released, window, &MainWindow::get_more);
    QObject::connect(pushButton_7, &QPushButton::released, window, &MainWindow::download_checked);
    QObject::connect(pushButton_8, &QPushButton::released, window, &MainWindow::all_check);
    QObject::connect(pushButton_5, &QPushButton::released, window, &MainWindow::nextpage);
    QObject::connect(pushButton_4, &QPushButton::released, window, &MainWindow::backpage);
    QObject::connect(pushButton_2, &QPushButton::released, window, &MainWindow::windowclose);
    QObject::connect(pushButton, &QPushButton::released, window, &MainWindow::minisize);

    // Connects slots named on_<object name>_<signal>. None of MainWindow's own slots has that
    // form, but one added later, such as on_pushButton_released(), would run besides the explicit
    // connection above.
    QMetaObject::connectSlotsByName(window);
}

// Can be called again after a change of translator, as it only sets texts; without a translation
// translate() returns the source text. These captions must agree with the connections in
// setupUi(): pushButton_4 goes back and pushButton_5 forward. The three top bar buttons are left
// out because they show icons only.
void Ui_MainWindow::retranslateUi(QMainWindow *window)
{
    // The window is frameless, so this title does not appear on the window itself.
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow", nullptr));
    label->setText(QCoreApplication::translate("MainWindow", "Plenvora", nullptr));
    pushButton_4->setText(QCoreApplication::translate("MainWindow", "上一页", nullptr));
    pushButton_5->setText(QCoreApplication::translate("MainWindow", "下一页", nullptr));
    pushButton_6->setText(QCoreApplication::translate("MainWindow", "更多", nullptr));
    pushButton_8->setText(QCoreApplication::translate("MainWindow", "全选", nullptr));
    pushButton_7->setText(QCoreApplication::translate("MainWindow", "下载", nullptr));
}
