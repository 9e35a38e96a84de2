#include "Hint.h"

#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace controls {
namespace {

constexpr int kRestMs = 500;
constexpr int kShownMs = 2500;
// Found by name: the filter class has no meta-object of its own, so a search by type would match any
// child of the control (a spin field's editor and arrows) and leave it without its hint.
constexpr auto kFilterName = "zarn-resting-hint";

class RestingHint : public QObject
{
public:
    explicit RestingHint(QWidget* control) : QObject(control), m_control(control)
    {
        setObjectName(QLatin1String(kFilterName));
        m_timer.setSingleShot(true);
        m_timer.setInterval(kRestMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QToolTip::showText(QCursor::pos(), m_control->toolTip(), m_control, m_control->rect(),
                               m_control->toolTipDuration());
        });
        control->setToolTipDuration(kShownMs);
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return true; // the style's delayed tooltip would come late and twice
        case QEvent::Enter:
        case QEvent::MouseMove:
            if (!QToolTip::isVisible())
                m_timer.start(); // the pointer has to rest, so a move starts the wait again
            break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_timer.stop();
            QToolTip::hideText();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_control;
    QTimer m_timer;
};

} // namespace

void setHint(QWidget* control, const QString& hint)
{
    control->setToolTip(hint);
    if (!control->findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        new RestingHint(control);
}

} // namespace controls
