/*
 * Checks which messages still get through after platform::quietAccessibilityBridge(). The
 * capturing handler goes in first, so whatever is passed on lands in g_passed as category, bar and
 * text. The cases change the category and the method one at a time: only the two together are held
 * back.
 */
#include "platform/QtMessages.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList g_passed;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category pointer may be null, and QString::fromLatin1 then gets an empty string instead.
    g_passed << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char('|') + message;
}

Q_LOGGING_CATEGORY(lcBridge, "qt.accessibility.atspi")
Q_LOGGING_CATEGORY(lcOther, "qt.qpa.xcb")

} // namespace

// As the bridge writes it: the method asked for and the object's path, each quoted.
TEST(QtMessages, OnlyTheBridgesWordOnTheUnansweredBusAddressIsKeptBack)
{
    qInstallMessageHandler(capture);
    platform::quietAccessibilityBridge();
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    const struct
    {
        const QLoggingCategory& category;
        QString method;
        bool passes;
    } cases[] = {
        {lcBridge(), QStringLiteral("GetApplicationBusAddress"), false},
        {lcBridge(), QStringLiteral("GetLocale"), true},
        {lcOther(), QStringLiteral("GetApplicationBusAddress"), true},
    };
    for (const auto& c : cases) {
        g_passed.clear();
        qCWarning(c.category) << "AtSpiAdaptor::applicationInterface does not implement" << c.method << root;
        EXPECT_EQ(g_passed.size(), c.passes ? 1 : 0)
            << c.category.categoryName() << ' ' << qPrintable(c.method);
    }
    // A plain qWarning carries the category "default", which shows that uncategorised messages
    // arrive with category and text unchanged.
    g_passed.clear();
    qWarning("a warning of another kind");
    ASSERT_EQ(g_passed.size(), 1);
    EXPECT_EQ(g_passed.front(), QStringLiteral("default|a warning of another kind"));
}
