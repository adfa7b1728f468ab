#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

class MainWindow;

// Form of the main window: top bar (title, address field, search, minimise,
// close), the scroll area that holds the result rows, and the bottom bar.
class Ui_MainWindow
{
public:
    QWidget *centralwidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *frame_3 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QFrame *frame_4 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QLabel *label = nullptr;
    QFrame *frame_5 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPushButton *pushButton_3 = nullptr;
    QFrame *frame_6 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pushButton = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QFrame *frame_2 = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QFrame *frame = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QFrame *frame_7 = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QPushButton *pushButton_4 = nullptr;
    QPushButton *pushButton_5 = nullptr;
    QPushButton *pushButton_6 = nullptr;
    QFrame *frame_8 = nullptr;
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QPushButton *pushButton_8 = nullptr;
    QPushButton *pushButton_7 = nullptr;

    // Builds the form on `window` and connects its eight buttons to the window's slots.
    void setupUi(MainWindow *window);
    void retranslateUi(QMainWindow *window);
};
