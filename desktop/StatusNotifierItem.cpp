#include "StatusNotifierItem.h"

#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QtEndian>
#include <unistd.h>

namespace desktop {
namespace sni {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

// One picture of the icon: ARGB32 in network byte order, as the protocol carries it.
struct Image
{
    int width = 0;
    int height = 0;
    QByteArray data;
};
using Images = QList<Image>;

struct ToolTip
{
    QString iconName;
    Images images;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Image& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Image& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.data;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.images << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.images >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

Images imagesOf(const QIcon& icon)
{
    Images images;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        const QImage picture =
            icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (picture.isNull())
            continue;
        Image image{picture.width(), picture.height(), {}};
        image.data.resize(qsizetype(picture.width()) * picture.height() * 4);
        auto* out = reinterpret_cast<quint32*>(image.data.data());
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        images.append(image);
    }
    return images;
}

// The item's face on the bus. A host reads its properties and calls its methods; nothing of it ever changes.
class ItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QString IconName READ none)
    Q_PROPERTY(desktop::sni::Images IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(desktop::sni::Images OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(desktop::sni::Images AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(desktop::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
public:
    ItemAdaptor(QObject* item, StatusNotifierHost* host, const QIcon& icon, const QString& hint)
        : QDBusAbstractAdaptor(item), m_host(host), m_images(imagesOf(icon)), m_hint(hint)
    {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return m_hint; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString none() const { return {}; }
    Images iconPixmap() const { return m_images; }
    Images noImages() const { return {}; }
    ToolTip toolTip() const { return {QString(), {}, m_hint, QString()}; }
    bool itemIsMenu() const { return false; }

public slots:
    // The left button on most hosts, and the right one on hosts that show no menu of their own: both bring
    // the window back. The middle button and the wheel do nothing. [[maybe_unused]] keeps the names that the
    // bus shows for the arguments.
    void Activate([[maybe_unused]] int x, [[maybe_unused]] int y) { emit m_host->click(); }
    void ContextMenu([[maybe_unused]] int x, [[maybe_unused]] int y) { emit m_host->click(); }
    void SecondaryActivate([[maybe_unused]] int x, [[maybe_unused]] int y) {}
    void Scroll([[maybe_unused]] int delta, [[maybe_unused]] const QString& orientation) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    // moc writes the body with names of its own; this one is the D-Bus argument's.
    void NewStatus(const QString& status); // NOLINT(readability-inconsistent-declaration-parameter-name)

private:
    StatusNotifierHost* m_host;
    Images m_images;
    QString m_hint;
};

} // namespace sni

StatusNotifierHost::StatusNotifierHost(const QIcon& icon, const QString& hint, QObject* parent)
    : TrayHost(parent), m_icon(icon), m_hint(hint),
      m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid()))
{
    // Learnt once the event loop runs, so that the first hide already knows; nothing waits for it.
    QMetaObject::invokeMethod(this, &StatusNotifierHost::connectBus, Qt::QueuedConnection);
}

StatusNotifierHost::~StatusNotifierHost()
{
    StatusNotifierHost::hide();
}

bool StatusNotifierHost::connectBus()
{
    if (m_triedBus)
        return m_bus.isConnected();
    m_triedBus = true;
    m_bus = sessionBus();
    if (!m_bus.isConnected())
        return false;
    auto* watch =
        new QDBusServiceWatcher(sni::watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierHost::ownerChanged);
    // A watcher may come before its host: the host's arrival makes it a notification area.
    m_bus.connect(sni::watcherService, sni::watcherPath, sni::watcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    m_bus.connect(sni::watcherService, sni::watcherPath, sni::watcherInterface,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostUnregistered()));

    // The bus daemon, not the watcher, answers this one.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << sni::watcherService;
    ask(owner, About::Watcher, [this](const QDBusMessage& answer) {
        m_owner =
            answer.type() == QDBusMessage::ReplyMessage ? answer.arguments().value(0).toString() : QString();
        if (m_owner.isEmpty())
            setWatcher(Watcher::None);
        else
            askHost();
    });
    return true;
}

// Sends a question; its answer is dropped when it is stale: when newer news of the watcher came meanwhile,
// or, for what the watcher did with the item, when another watcher took its place.
void StatusNotifierHost::ask(const QDBusMessage& question, About about,
                             std::function<void(const QDBusMessage&)> answered)
{
    if (about == About::Watcher)
        newsOfWatcher();
    const quint64 news = m_news;
    const QString owner = m_owner;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(question, answerTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, about, news, owner, answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (about == About::Watcher ? news != m_news : owner != m_owner)
                    return;
                answered(w->reply());
            });
}

void StatusNotifierHost::askHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(sni::watcherService, sni::watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << sni::watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    setWatcher(Watcher::Asking);
    ask(get, About::Watcher, [this](const QDBusMessage& answer) {
        if (answer.type() != QDBusMessage::ReplyMessage)
            setWatcher(QDBusError(answer).type() == QDBusError::NoReply ? Watcher::Hung : Watcher::NoHost);
        else
            setWatcher(answer.arguments().value(0).value<QDBusVariant>().variant().toBool()
                           ? Watcher::Ready
                           : Watcher::NoHost);
    });
}

// The icon moves when the watcher becomes a notification area or stops being one, and when a new watcher
// with a host has not heard of the item yet.
void StatusNotifierHost::setWatcher(Watcher watcher)
{
    const bool was = m_watcher == Watcher::Ready;
    m_watcher = watcher;
    if (watcher == Watcher::Ready ? !was || m_owner != m_registeredWith : was)
        emit changed();
}

bool StatusNotifierHost::present()
{
    connectBus();
    // A watcher that hung may have come back: asked again, it is used at the next look once it answers.
    if (m_watcher == Watcher::Hung)
        askHost();
    return m_watcher == Watcher::Ready;
}

void StatusNotifierHost::show()
{
    if (!connectBus())
        return;
    if (!m_item) {
        // Made at the first hide: the pictures are drawn for the host only then.
        qDBusRegisterMetaType<sni::Image>();
        qDBusRegisterMetaType<sni::Images>();
        qDBusRegisterMetaType<sni::ToolTip>();
        m_item = new QObject(this);
        new sni::ItemAdaptor(m_item, this, m_icon, m_hint);
    }
    if (!m_exported) {
        // The object first, so that a watcher that looks at the item as soon as the name appears finds it.
        m_bus.registerObject(sni::itemPath, m_item, QDBusConnection::ExportAdaptors);
        // The name may be held by a process of another PID namespace with our number; the connection's own
        // name serves as well, as the protocol lets an item be known by any of its names.
        m_name = m_bus.registerService(m_service) ? m_service : m_bus.baseService();
        m_exported = true;
    }
    if (m_owner.isEmpty() || m_owner == m_registeredWith)
        return;
    m_registeredWith = m_owner;
    QDBusMessage add =
        QDBusMessage::createMethodCall(sni::watcherService, sni::watcherPath, sni::watcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    add << m_name;
    // A refusal goes unreported, as a notification area that refuses an icon always has; a watcher that
    // does not answer at all counts as gone until it shows signs of life.
    ask(add, About::Item, [this](const QDBusMessage& answer) {
        if (QDBusError(answer).type() != QDBusError::NoReply)
            return;
        m_registeredWith.clear();
        newsOfWatcher();
        setWatcher(Watcher::Hung);
    });
}

void StatusNotifierHost::hide()
{
    if (!m_exported)
        return;
    // The watcher drops the item when its name goes; the protocol has no other way out.
    if (m_name == m_service)
        m_bus.unregisterService(m_service);
    m_bus.unregisterObject(sni::itemPath);
    m_exported = false;
    m_registeredWith.clear();
}

void StatusNotifierHost::ownerChanged(const QString&, const QString&, const QString& newOwner)
{
    m_owner = newOwner;
    m_registeredWith.clear();
    if (newOwner.isEmpty()) {
        newsOfWatcher();
        setWatcher(Watcher::None);
        return;
    }
    // A new watcher: the icon is out of the old one now, and moves in once it has said it has a host.
    askHost();
}

void StatusNotifierHost::hostRegistered()
{
    if (m_owner.isEmpty())
        return;
    newsOfWatcher();
    setWatcher(Watcher::Ready);
}

void StatusNotifierHost::hostUnregistered()
{
    newsOfWatcher();
    setWatcher(m_owner.isEmpty() ? Watcher::None : Watcher::NoHost);
}

} // namespace desktop

#include "StatusNotifierItem.moc"
