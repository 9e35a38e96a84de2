#include "TrayIcon.h"

#include "StatusNotifierItem.h"
#include "TrayHost.h"
#include "XEmbedTray.h"
#include "platform/OneShotTimer.h"

namespace desktop {

TRxTrayIcon::TRxTrayIcon(const QIcon& icon, const QString& hint, QObject* parent)
    : TRxTrayIcon(hint, {new StatusNotifierHost(icon, hint), new XEmbedHost(icon, hint)},
                  std::make_unique<platform::PreciseOneShotTimer>(), parent)
{}

TRxTrayIcon::TRxTrayIcon(const QString& hint, std::vector<TrayHost*> hosts,
                         std::unique_ptr<platform::OneShotTimer> lossTimer, QObject* parent)
    : QObject(parent), m_hint(hint), m_hosts(std::move(hosts)), m_lossTimer(std::move(lossTimer))
{
    for (TrayHost* host : m_hosts) {
        host->setParent(this);
        // Queued: bringing the window back removes the icon, which must not happen inside the host's own
        // event.
        connect(
            host, &TrayHost::click, this,
            [this, host] {
                // A double click's second press finds the icon gone.
                if (m_active && host == m_current)
                    emit click();
            },
            Qt::QueuedConnection);
        connect(host, &TrayHost::changed, this, &TRxTrayIcon::follow);
    }
    m_lossTimer->setHandler([this] {
        if (!m_active)
            return;
        if (TrayHost* host = firstPresent())
            moveTo(host);
        else
            emit lost();
    });
}

TRxTrayIcon::~TRxTrayIcon()
{
    deactivate(); // leaves the notification area at exit
}

TrayHost* TRxTrayIcon::firstPresent() const
{
    for (TrayHost* host : m_hosts)
        if (host->present())
            return host;
    return nullptr;
}

bool TRxTrayIcon::activate()
{
    if (m_active)
        return true;
    TrayHost* host = firstPresent();
    if (!host)
        return false;
    m_active = true;
    moveTo(host);
    return true;
}

void TRxTrayIcon::deactivate()
{
    m_lossTimer->stop();
    if (m_current)
        m_current->hide();
    m_current = nullptr;
    m_active = false;
}

void TRxTrayIcon::moveTo(TrayHost* host)
{
    m_lossTimer->stop();
    if (m_current && m_current != host)
        m_current->hide();
    m_current = host;
    host->show();
}

// A notification area came, went or was replaced while the icon is out.
void TRxTrayIcon::follow()
{
    if (!m_active)
        return;
    if (m_current->present()) {
        moveTo(m_current); // a host that came back learns of the icon again
        return;
    }
    if (TrayHost* other = firstPresent()) {
        moveTo(other);
        return;
    }
    if (!m_lossTimer->isActive())
        m_lossTimer->start(lossGrace);
}

} // namespace desktop
