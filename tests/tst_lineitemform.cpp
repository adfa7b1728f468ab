/*
 * Pins down what setupUi() gives a bare widget: its fixed height, the order and size limits of its
 * parts, the placeholder texts and the style sheet. Each test builds its own FormWidget and reads
 * the form's members directly, so no state passes from one test to the next. The tables list
 * requested sizes and per-widget policies for the slots that share their names.
 */
#include "rows/Ui_lineitem.h"

#include <QFontInfo>
#include <QSpacerItem>
#include <QStyle>
#include <QtTest>

namespace {

// Inheriting from both makes the form's pointers members of the widget itself, so tests can write
// form.label. Both bases are complete before the constructor body hands the widget to setupUi().
struct FormWidget : QWidget, Ui_Form
{
    FormWidget() { setupUi(this); }
};

} // namespace

class TestLineItemForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometry();
    void heightStaysFixed_data();
    void heightStaysFixed();
    void layoutHoldsSixItemsInOrder();
    void spacer();
    void widgetPolicies_data();
    void widgetPolicies();
    void placeholderTexts();
    void checkBoxAndProgressBar();
    void styleSheet();
    void rowsAreIndependent();
};

void TestLineItemForm::geometry()
{
    FormWidget form;
    QCOMPARE(form.objectName(), QStringLiteral("Form"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form.size(), QSize(799, 108));
    QCOMPARE(form.minimumSize(), QSize(0, 108));
    // 16777215 is QWidget's default maximum, so only the height is limited.
    QCOMPARE(form.maximumSize(), QSize(16777215, 108));
    // QCOMPARE needs the same type on both sides, hence the cast to the base class here and in the
    // layout test.
    QCOMPARE(form.layout(), static_cast<QLayout *>(form.horizontalLayout));
    QCOMPARE(form.horizontalLayout->objectName(), QStringLiteral("horizontalLayout"));
}

// Minimum and maximum height are both 108, so resize() clamps the height and keeps the width: 500
// x 300 becomes 500 x 108, and 0 x 0 becomes 0 x 108.
void TestLineItemForm::heightStaysFixed_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::newRow("taller") << QSize(500, 300);
    QTest::newRow("lower") << QSize(1200, 10);
    QTest::newRow("zero") << QSize(0, 0);
}

void TestLineItemForm::heightStaysFixed()
{
    QFETCH(QSize, asked);
    FormWidget form;
    form.resize(asked);
    QCOMPARE(form.size(), QSize(asked.width(), 108));
}

// The positions matter because the spacer takes up index 2, so the thumbnail label is item 3 and
// not 2.
void TestLineItemForm::layoutHoldsSixItemsInOrder()
{
    FormWidget form;
    QHBoxLayout *layout = form.horizontalLayout;
    QCOMPARE(layout->count(), 6);
    QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget *>(form.label));
    QCOMPARE(layout->itemAt(1)->widget(), static_cast<QWidget *>(form.checkBox));
    QVERIFY(layout->itemAt(2)->spacerItem() != nullptr);
    QCOMPARE(layout->itemAt(3)->widget(), static_cast<QWidget *>(form.label_2));
    QCOMPARE(layout->itemAt(4)->widget(), static_cast<QWidget *>(form.label_3));
    QCOMPARE(layout->itemAt(5)->widget(), static_cast<QWidget *>(form.progressBar));
    for (int i = 0; i < layout->count(); ++i) {
        // With a layout stretch of 0 the box layout falls back on the stretch in each widget's
        // size policy, which widgetPolicies() checks.
        QCOMPARE(layout->stretch(i), 0);
        QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment());
    }

    const QMargins margins = layout->contentsMargins();
    // Without top and bottom margins the full 108 pixels of the row are left for the thumbnail
    // label, whose maximum height is also 108.
    QCOMPARE(margins.top(), 0);
    QCOMPARE(margins.bottom(), 0);
    // The side margins are left to the style, so the expected values are asked from it and not
    // written as numbers.
    QCOMPARE(margins.left(), form.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &form));
    QCOMPARE(margins.right(), form.style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &form));
    QCOMPARE(layout->spacing(), 6);

    // Every widget belongs to the row itself.
    for (QWidget *w : {static_cast<QWidget *>(form.label), static_cast<QWidget *>(form.checkBox),
                       static_cast<QWidget *>(form.label_2), static_cast<QWidget *>(form.label_3),
                       static_cast<QWidget *>(form.progressBar)})
        QCOMPARE(w->parentWidget(), static_cast<QWidget *>(&form));
}

void TestLineItemForm::spacer()
{
    FormWidget form;
    QSpacerItem *spacer = form.horizontalLayout->itemAt(2)->spacerItem();
    // spacerItem() returns null for an item that holds a widget, so this stops the test before the
    // pointer is used.
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 20));
    // Fixed keeps the gap between check box and thumbnail at 20 pixels however wide the row gets.
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

// Policies travel as int, which QtTest can store and print without further registration.
void TestLineItemForm::widgetPolicies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<int>("horizontalStretch");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    QTest::newRow("label") << QStringLiteral("label") << int(QSizePolicy::Expanding)
                           << int(QSizePolicy::Preferred) << 1 << QSize(0, 0) << QSize(40, 16777215);
    QTest::newRow("checkBox") << QStringLiteral("checkBox") << int(QSizePolicy::Expanding)
                              << int(QSizePolicy::Expanding) << 1 << QSize(0, 0) << QSize(15, 16777215);
    QTest::newRow("label_2") << QStringLiteral("label_2") << int(QSizePolicy::Expanding)
                             << int(QSizePolicy::Preferred) << 1 << QSize(0, 0) << QSize(192, 108);
    QTest::newRow("label_3") << QStringLiteral("label_3") << int(QSizePolicy::Expanding)
                             << int(QSizePolicy::Preferred) << 1 << QSize(0, 0) << QSize(330, 16777215);
    // Its own policy stays Qt's; its minimum width stands above its maximum.
    const QSizePolicy bar = QProgressBar().sizePolicy();
    // The expected policy comes from a fresh QProgressBar, so the row holds whatever default Qt
    // uses.
    QTest::newRow("progressBar") << QStringLiteral("progressBar") << int(bar.horizontalPolicy())
                                 << int(bar.verticalPolicy()) << 0 << QSize(100, 0) << QSize(70, 16777215);
}

void TestLineItemForm::widgetPolicies()
{
    QFETCH(QString, name);
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QFETCH(int, horizontalStretch);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    FormWidget form;
    // The lookup goes by object name, so it also proves that setupUi() named the widget. A wrong
    // name gives null and the check below reports it.
    QWidget *w = form.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    const QSizePolicy policy = w->sizePolicy();
    QCOMPARE(int(policy.horizontalPolicy()), horizontal);
    QCOMPARE(int(policy.verticalPolicy()), vertical);
    QCOMPARE(policy.horizontalStretch(), horizontalStretch);
    QCOMPARE(policy.verticalStretch(), 0);
    QVERIFY(!policy.hasHeightForWidth());
    QCOMPARE(w->minimumSize(), minimum);
    QCOMPARE(w->maximumSize(), maximum);
}

// These texts stand until a row fills in its number, picture and address. The literals are not
// ASCII, so the file has to stay in UTF-8.
void TestLineItemForm::placeholderTexts()
{
    FormWidget form;
    QCOMPARE(form.label->text(), QStringLiteral("序号"));
    QCOMPARE(form.label_2->text(), QStringLiteral("缩略图"));
    QCOMPARE(form.label_3->text(), QStringLiteral("图片链接"));
    QCOMPARE(form.label->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(form.label_2->alignment(), Qt::Alignment(Qt::AlignCenter));
    // Compared with a fresh QLabel because the address label keeps Qt's default alignment, unlike
    // the two centred ones.
    QCOMPARE(form.label_3->alignment(), QLabel().alignment());
    // The thumbnail is shown at its own size.
    QVERIFY(!form.label_2->hasScaledContents());
}

void TestLineItemForm::checkBoxAndProgressBar()
{
    FormWidget form;
    QVERIFY(form.checkBox->text().isEmpty());
    QVERIFY(!form.checkBox->isChecked());
    // A QProgressBar that was never given a value reports -1, so this shows that the form sets 0.
    QCOMPARE(form.progressBar->value(), 0);
    QCOMPARE(form.progressBar->minimumWidth(), 100);
    QCOMPARE(form.progressBar->maximumWidth(), 70);
    QCOMPARE(form.progressBar->minimum(), 0);
    QCOMPARE(form.progressBar->maximum(), 100);
}

void TestLineItemForm::styleSheet()
{
    FormWidget form;
    // Compared as UTF-8 bytes, so the line break, the spaces and the quoted font name all count.
    QCOMPARE(form.styleSheet().toUtf8(),
             QByteArray("color: rgb(255, 255, 255);\nfont: 9pt \"\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91\";"));
    // No child has a sheet of its own, so the font and colour found on label_3 below must come
    // down from the form.
    for (QWidget *w : form.findChildren<QWidget *>())
        QVERIFY(w->styleSheet().isEmpty());

    // The form is never shown, so polishing is forced here; the style sheet reaches the label's
    // font and palette only then.
    form.label_3->ensurePolished();
    QCOMPARE(form.label_3->font().pointSize(), 9);
    QCOMPARE(form.label_3->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // family() returns the requested name, so the font need not be installed.
    QCOMPARE(form.label_3->font().family(), QStringLiteral("微软雅黑"));
}

// Two forms share object names but not widgets. Changing the second, for example its progress to
// 40, must leave the first at its initial values.
void TestLineItemForm::rowsAreIndependent()
{
    FormWidget first;
    FormWidget second;
    QVERIFY(first.label != second.label);
    QVERIFY(first.progressBar != second.progressBar);
    QCOMPARE(second.label->objectName(), first.label->objectName());
    QCOMPARE(second.checkBox->objectName(), QStringLiteral("checkBox"));

    second.label->setText(QStringLiteral("2"));
    second.checkBox->setChecked(true);
    second.progressBar->setValue(40);
    QCOMPARE(first.label->text(), QStringLiteral("序号"));
    QVERIFY(!first.checkBox->isChecked());
    QCOMPARE(first.progressBar->value(), 0);
    QCOMPARE(first.horizontalLayout->count(), 6);
}

// Provides main() and the application object, which has to exist before the first FormWidget is
// built.
QTEST_MAIN(TestLineItemForm)
#include "tst_lineitemform.moc"
