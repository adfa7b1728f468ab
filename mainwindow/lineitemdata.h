#pragma once

#include <QByteArray>
#include <QString>

// One scraped wallpaper. The placeholder "0" is no image, so a failed fetch shows nothing.
struct LineItemData
{
    explicit LineItemData(const QByteArray &imageurl_content = QByteArrayLiteral("0"),
                          int index = 0, const QString &imageurl = QString())
        : imageurl_content(imageurl_content), index(index), imageurl(imageurl)
    {
    }

    QByteArray imageurl_content;
    int index;
    QString imageurl;
};
