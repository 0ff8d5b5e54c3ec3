#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

// A picture file decoded on a worker thread at a given width (never at full size), turned by its
// orientation tag, drawn to cover the item with rounded corners. A file that cannot be read gives
// status Error, and the view shows its broken-picture fallback.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY decodeWidthChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit RoundedImage(QQuickItem *parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString &path);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Status status() const { return m_status; }

    void paint(QPainter *painter) override;

    // Decodes a picture at the given width (0: full size), applying its orientation; a null image
    // when the file cannot be read or is not a regular file (a link, FIFO or folder). Pure; runs
    // on any thread.
    static QImage decode(const QString &path, int width);
    // Drops the cached pictures (the files may have changed).
    static void clearCache();

Q_SIGNALS:
    void pathChanged();
    void decodeWidthChanged();
    void radiusChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void reload();
    void setStatus(Status status);

    QString m_path;
    int m_decodeWidth = 0;
    qreal m_radius = 6;
    Status m_status = Null;
    QImage m_image;
    quint64 m_request = 0;
};
