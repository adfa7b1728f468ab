#pragma once
// STUB: replaced by the row form
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
class Ui_Form
{
public:
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QCheckBox *checkBox = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QProgressBar *progressBar = nullptr;
    void setupUi(QWidget *Form)
    {
        horizontalLayout = new QHBoxLayout(Form);
        label = new QLabel(Form);
        checkBox = new QCheckBox(Form);
        label_2 = new QLabel(Form);
        label_3 = new QLabel(Form);
        progressBar = new QProgressBar(Form);
    }
    void retranslateUi(QWidget *) {}
};
