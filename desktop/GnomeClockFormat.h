#pragma once

#include <QObject>
#include <QString>

class QDBusMessage;

namespace desktop {

// GNOME's 12/24-hour clock choice ("12h" or "24h"), read over the desktop portal's settings interface
// and followed as the portal announces changes. Outside a GNOME session it stays empty, so that the
// locale's format holds there even where a portal would answer with GNOME's defaults.
class GnomeClockFormat : public QObject
{
    Q_OBJECT
public:
    explicit GnomeClockFormat(QObject* parent = nullptr);

    const QString& value() const { return m_value; }

signals:
    void changed(const QString& value);

private slots:
    // Takes the message whole: a slot typed (QString, QString, QDBusVariant) connects only once the
    // program has happened to register QDBusVariant's metatype.
    void settingChanged(const QDBusMessage& message);

private:
    void take(const QString& value);

    QString m_value;
    bool m_announced = false; // a change came in while the first read was on its way
};

} // namespace desktop
