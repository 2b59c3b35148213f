/*
 * Turns a drop into a list of local paths and posts it as a notification. URLs take precedence;
 * without them the music-library tracks are parsed from their XML property list and handed to
 * ApplicationController for the paths. The parser is two functions that call each other, one for
 * containers and one for single values, sharing one forward-only reader, so each must consume its
 * element exactly.
 */
#include "QBDropView.h"

#include "app/ApplicationController.h"
#include "platform/NotificationCenter.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

QVariant readValue(QXmlStreamReader& xml);

// Starts with the reader on the container's start tag and stops at its end tag, which makes
// nesting work. A key is held until the value after it: key "a" followed by integer 5 stores 5
// under "a". A repeated key keeps the last value.
QVariant readContainer(QXmlStreamReader& xml, bool dictionary)
{
    QVariantMap map;
    QVariantList list;
    QString key;
    while (xml.readNextStartElement()) {
        if (dictionary && xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        const QVariant value = readValue(xml);
        if (dictionary)
            map.insert(key, value);
        else
            list.append(value);
    }
    return dictionary ? QVariant(map) : QVariant(list);
}

QVariant readValue(QXmlStreamReader& xml)
{
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readContainer(xml, true);
    if (name == QLatin1String("array"))
        return readContainer(xml, false);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // Moves past the end tag; otherwise the container's loop would meet it next and stop
        // early.
        xml.skipCurrentElement();
        return value;
    }
    // Text that is not a number becomes 0 in the two numeric cases below.
    const QString text = xml.readElementText();
    if (name == QLatin1String("integer"))
        return text.toLongLong();
    if (name == QLatin1String("real"))
        return text.toDouble();
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(text.toLatin1());
    // Strings, dates and unknown element names all stay plain text.
    return text;
}

} // namespace

QBDropView::QBDropView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

QVariant QBDropView::parsePropertyList(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    while (xml.readNextStartElement()) {
        // The outer plist element is optional: a bare root value is read directly.
        if (xml.name() != QLatin1String("plist"))
            return readValue(xml);
        if (xml.readNextStartElement())
            return readValue(xml);
    }
    return {};
}

bool QBDropView::canAccept(const QMimeData* data)
{
    return data && (data->hasUrls() || data->hasFormat(kITunesTracksType));
}

QStringList QBDropView::droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    if (data->hasUrls()) {
        // Web addresses are skipped, and the tracks are not consulted once there are URLs, so the
        // list can come out empty.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        return paths;
    }
    if (data->hasFormat(kITunesTracksType))
        paths = ApplicationController::pathsFromiTunesTracks(parsePropertyList(data->data(kITunesTracksType)).toMap());
    return paths;
}

bool QBDropView::performDrop(const QMimeData* data)
{
    if (!canAccept(data))
        return false;
    // Posted even when the list is empty, so observers must cope with no paths.
    NotificationCenter::defaultCenter().postNotification(kFilesDroppedNotification, this,
                                                         {{kPathsKey, droppedPaths(data)}});
    return true;
}

void QBDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (canAccept(event->mimeData())) {
        // Forces a copy whatever the source proposes, since a source told "move" may delete its
        // originals.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QBDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (canAccept(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void QBDropView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}
