#pragma once

#include <QObject>

namespace desktop {

// One kind of notification area that a desktop may offer: a StatusNotifierItem watcher on the session bus,
// or an XEmbed tray on the X screen. Either can appear, go or be replaced at any time.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks the desktop now: is this kind of notification area there to take an icon?
    virtual bool present() = 0;
    // Puts the icon into the notification area, or back into one that came again; harmless when it is there.
    virtual void show() = 0;
    virtual void hide() = 0;

signals:
    // The notification area appeared, went, or another one took its place.
    void changed();
    // The left or the right button on the icon, once per click.
    void click();
};

} // namespace desktop
