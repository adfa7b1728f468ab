#include "rows/lineitem.h"

#include "platform/console.h"
#include "platform/patterns.h"
#include "rows/hosts.h"

#include <QLatin1Char>
#include <QPixmap>

QString fullImageUrl(const QString &imageurl, QStringList *steps)
{
    // The scheme, the thumbnail host and the first folder ("/small/") become
    // the full-size host and "/full/".
    const QString step1 = Patterns::replaceAll(QStringLiteral("https://") % THUMB_HOST % QStringLiteral("/.*?/"),
                                               imageurl,
                                               QStringLiteral("https://") % FULL_IMAGE_HOST % QStringLiteral("/full/"));

    // mid(0) keeps the whole text when it holds no "/".
    const QString step2 = QStringLiteral("/wallhaven-") % step1.mid(step1.lastIndexOf(QLatin1Char('/')) + 1);

    const QString step3 = Patterns::replaceAll(QStringLiteral("/(.{5,7}).jpg"), step1, step2);

    if (steps) {
        *steps << (QStringLiteral("image_full_url step1:") % step1)
               << (QStringLiteral("image_full_url_fianl step2:") % step2)
               << (QStringLiteral("self.image_full_url step3:") % step3);
    }
    return step3;
}

LineItem::LineItem(int index, const QByteArray &imageurl_content, const QString &imageurl, QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    this->index = index;
    this->imageurl = imageurl;
    this->imageurl_content = imageurl_content;
    initUI();
}

void LineItem::initUI()
{
    setpixmap();
    setVisible(true);
    label->setText(QString::number(index));
    get_full_image_url();
    label_3->setText(imageurl);
}

void LineItem::setpixmap()
{
    // No format given: the bytes tell what they are. Bytes that are no image
    // leave the pixmap null, and the label then shows nothing at all.
    QPixmap pixmap;
    pixmap.loadFromData(imageurl_content);
    label_2->setPixmap(pixmap);
}

QString LineItem::get_full_image_url()
{
    QStringList steps;
    image_full_url = fullImageUrl(imageurl, &steps);
    for (const QString &line : qAsConst(steps))
        Console::printLine(line);
    return image_full_url;
}
