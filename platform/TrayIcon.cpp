#include "TrayIcon.h"

#include <QSystemTrayIcon>

namespace platform {

TRxTrayIcon::TRxTrayIcon(const QIcon& icon, const QString& hint, QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(icon, this))
{
    m_icon->setToolTip(hint);
    // Queued: the handler removes the icon, which must not happen inside the icon's own mouse event.
    connect(
        m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // The middle button does nothing, and a double click's second press finds the icon gone.
            if (m_active && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context))
                emit click();
        },
        Qt::QueuedConnection);
}

TRxTrayIcon::~TRxTrayIcon()
{
    m_icon->hide(); // leaves the notification area at exit
}

QString TRxTrayIcon::hint() const
{
    return m_icon->toolTip();
}

bool TRxTrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TRxTrayIcon::activate()
{
    if (!available())
        return false;
    m_icon->show();
    m_active = true;
    return true;
}

void TRxTrayIcon::deactivate()
{
    m_icon->hide();
    m_active = false;
}

} // namespace platform
