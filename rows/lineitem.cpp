// STUB: replaced by the result row
#include "rows/lineitem.h"
QString fullImageUrl(const QString &imageurl, QStringList *) { return imageurl; }
LineItem::LineItem(int index, const QByteArray &imageurl_content, const QString &imageurl, QWidget *parent)
    : QWidget(parent), index(index), imageurl(imageurl), imageurl_content(imageurl_content)
{
    setupUi(this);
    initUI();
}
void LineItem::initUI() {}
void LineItem::setpixmap() {}
QString LineItem::get_full_image_url() { return image_full_url; }
