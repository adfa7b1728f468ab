/*
 * Builds the widgets of one result row side by side in a horizontal layout and leaves them
 * reachable through plain pointers. LineItem inherits these members and calls setupUi on itself
 * first in its constructor; initUI then replaces the placeholder texts with the row's own data,
 * and listen_step later moves the bar. setupUi calls retranslateUi only once the labels exist,
 * because it writes through their pointers.
 */
#pragma once

// The fixed layout of one result row, written in the form editor's own style.

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QSize>
#include <QtCore/QVariant>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QWidget>

class Ui_Form
{
public:
    // All null until setupUi runs. After that the form owns the widgets as their Qt parent, so
    // nothing here deletes them.
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QCheckBox *checkBox = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QProgressBar *progressBar = nullptr;

    void setupUi(QWidget *Form)
    {
        Form->setObjectName(QString::fromUtf8("Form"));
        Form->resize(799, 108);
        // The height is fixed: the window places row r at r * 108.
        Form->setMinimumSize(QSize(0, 108));
        Form->setMaximumSize(QSize(16777215, 108));
        // Without a selector the rule reaches the child widgets as well.
        Form->setStyleSheet(QString::fromUtf8("color: rgb(255, 255, 255);\n"
                                              "font: 9pt \"\345\276\256\350\275\257\351\233\205\351\273\221\";"));

        horizontalLayout = new QHBoxLayout(Form);
        // -1 keeps the style's own margin left and right; 0 above and below leaves the full 108
        // pixels to the thumbnail.
        horizontalLayout->setContentsMargins(-1, 0, -1, 0);
        horizontalLayout->setSpacing(6);
        horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));

        label = new QLabel(Form);
        QSizePolicy sizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sizePolicy.setHorizontalStretch(1);
        sizePolicy.setVerticalStretch(0);
        sizePolicy.setHeightForWidth(label->sizePolicy().hasHeightForWidth());
        label->setSizePolicy(sizePolicy);
        // The equal stretch factors would let this column grow like its neighbours; the cap holds
        // it to 40 pixels.
        label->setMaximumSize(QSize(40, 16777215));
        label->setAlignment(Qt::AlignCenter);
        label->setObjectName(QString::fromUtf8("label"));
        horizontalLayout->addWidget(label);

        checkBox = new QCheckBox(Form);
        QSizePolicy sizePolicy1(QSizePolicy::Expanding, QSizePolicy::Expanding);
        sizePolicy1.setHorizontalStretch(1);
        sizePolicy1.setVerticalStretch(0);
        sizePolicy1.setHeightForWidth(checkBox->sizePolicy().hasHeightForWidth());
        checkBox->setSizePolicy(sizePolicy1);
        checkBox->setMaximumSize(QSize(15, 16777215));
        checkBox->setText(QString::fromUtf8(""));
        checkBox->setObjectName(QString::fromUtf8("checkBox"));
        horizontalLayout->addWidget(checkBox);

        // Owned by the layout; the row never reaches it by name.
        QSpacerItem *horizontalSpacer = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);

        label_2 = new QLabel(Form);
        QSizePolicy sizePolicy2(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sizePolicy2.setHorizontalStretch(1);
        sizePolicy2.setVerticalStretch(0);
        sizePolicy2.setHeightForWidth(label_2->sizePolicy().hasHeightForWidth());
        label_2->setSizePolicy(sizePolicy2);
        // Nothing scales the picture to the label: one larger than 192 by 108 is cropped around
        // its centre.
        label_2->setMaximumSize(QSize(192, 108));
        label_2->setAlignment(Qt::AlignCenter);
        label_2->setObjectName(QString::fromUtf8("label_2"));
        horizontalLayout->addWidget(label_2);

        label_3 = new QLabel(Form);
        QSizePolicy sizePolicy3(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sizePolicy3.setHorizontalStretch(1);
        sizePolicy3.setVerticalStretch(0);
        sizePolicy3.setHeightForWidth(label_3->sizePolicy().hasHeightForWidth());
        label_3->setSizePolicy(sizePolicy3);
        label_3->setMaximumSize(QSize(330, 16777215));
        label_3->setObjectName(QString::fromUtf8("label_3"));
        horizontalLayout->addWidget(label_3);

        progressBar = new QProgressBar(Form);
        // Minimum above maximum on purpose: both are kept as given.
        progressBar->setMinimumSize(QSize(100, 0));
        progressBar->setMaximumSize(QSize(70, 16777215));
        // A new bar holds -1, below its 0 to 100 range, and shows no percentage; 0 makes it read
        // 0%.
        progressBar->setProperty("value", QVariant(0));
        progressBar->setObjectName(QString::fromUtf8("progressBar"));
        horizontalLayout->addWidget(progressBar);

        retranslateUi(Form);

        // Matches slots named on_NAME_SIGNAL against the children's object names, so it must come
        // after they are named.
        QMetaObject::connectSlotsByName(Form);
    }

    // Calling this again on a filled row would overwrite its number and address, and the thumbnail
    // would vanish, since a QLabel shows either text or a pixmap.
    void retranslateUi(QWidget *Form)
    {
        Form->setWindowTitle(QCoreApplication::translate("Form", "Form", nullptr));
        label->setText(QCoreApplication::translate("Form", "\345\272\217\345\217\267", nullptr));
        label_2->setText(QCoreApplication::translate("Form", "\347\274\251\347\225\245\345\233\276", nullptr));
        label_3->setText(QCoreApplication::translate("Form", "\345\233\276\347\211\207\351\223\276\346\216\245", nullptr));
    }
};

