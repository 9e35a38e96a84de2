/*
 * Checks both results of platform::chooseDisplay(): the text it returns, which is empty when a
 * display answers or none is needed, and what it leaves in QT_QPA_PLATFORM. The fixture gives each
 * test a fresh runtime folder with a listening Unix socket, so a name in WAYLAND_DISPLAY can lead
 * to something live or to nothing. Environment variables belong to the process and outlast a test,
 * so each test sets or unsets the three display variables itself before the call. The table covers
 * the mixes of X11, Wayland and the user's choice; the separate tests cover the default socket,
 * the activation token and an absolute socket path.
 */
#include "platform/DisplayCheck.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Value = std::optional<QByteArray>;

const QByteArray deadX = ":999"; // no X server listens there
const QByteArray liveWayland = "live-0";
const QByteArray deadWayland = "dead-0"; // no such socket

struct Case
{
    const char* name;
    Value display, waylandDisplay, qpa;
    QString problem;
    Value qpaAfter;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// No value removes the variable, while an empty array sets it to an empty string; the cases
// nothingSet and emptyDisplay differ in just that.
void setOrUnset(const char* name, const Value& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// qgetenv gives an empty array both for an unset and for an empty variable, so presence is asked
// first.
Value read(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? Value(qgetenv(name)) : std::nullopt;
}

// A runtime folder with a socket that takes connections, as a compositor's does.
class DisplayChoice : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed above, so the copied bytes are followed by a terminating null as
        // long as the path is shorter than sun_path.
        const QByteArray path = QFile::encodeName(m_runtime.filePath(QString::fromLatin1(liveWayland)));
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The kernel completes a connection as soon as it is queued, so nobody has to accept it; a
        // socket that is bound but not listening would refuse.
        ASSERT_EQ(::listen(m_socket, 4), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { ::close(m_socket); }

    QTemporaryDir m_runtime;
    // TearDown runs even when SetUp stops at an assertion; -1 then makes close fail without
    // touching another descriptor.
    int m_socket = -1;
};

TEST_P(DisplayChoice, namesWhyNoDisplayAnswersAndLeavesQtOnlyTheOnesThatDo)
{
    const Case& c = GetParam();
    setOrUnset("DISPLAY", c.display);
    setOrUnset("WAYLAND_DISPLAY", c.waylandDisplay);
    setOrUnset("QT_QPA_PLATFORM", c.qpa);

    EXPECT_EQ(platform::chooseDisplay(), c.problem);
    EXPECT_EQ(read("QT_QPA_PLATFORM"), c.qpaAfter);
}

// QT_QPA_PLATFORM is narrowed only when something in it answers: "wayland:foo;xcb" with a dead X
// server becomes "wayland:foo", options kept, while "xcb;wayland" with both dead stays whole. A
// lone "xcb" is not swapped for the live Wayland.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayChoice,
    testing::Values(
        Case{"nothingSet", std::nullopt, std::nullopt, std::nullopt, "DISPLAY is not set", std::nullopt},
        Case{"emptyDisplay", "", std::nullopt, std::nullopt, "DISPLAY is not set", std::nullopt},
        Case{"deadX", deadX, std::nullopt, std::nullopt, "no X server answers at DISPLAY=:999", std::nullopt},
        Case{"deadXAndDeadWayland", deadX, deadWayland, "xcb;wayland",
             "no X server answers at DISPLAY=:999, and no Wayland compositor answers at "
             "WAYLAND_DISPLAY=dead-0",
             "xcb;wayland"},
        Case{"noXAndDeadWayland", std::nullopt, deadWayland, std::nullopt,
             "DISPLAY is not set, and no Wayland compositor answers at WAYLAND_DISPLAY=dead-0", std::nullopt},
        Case{"waylandOnly", std::nullopt, liveWayland, std::nullopt, "", "wayland"},
        Case{"deadXBesideWayland", deadX, liveWayland, "xcb;wayland", "", "wayland"},
        Case{"userChoseWaylandWithoutOne", std::nullopt, std::nullopt, "wayland",
             "WAYLAND_DISPLAY is not set", "wayland"},
        Case{"userChoseX11", deadX, liveWayland, "xcb", "no X server answers at DISPLAY=:999", "xcb"},
        Case{"waylandWithOptions", deadX, liveWayland, "wayland:foo;xcb", "", "wayland:foo"},
        Case{"offscreenNeedsNoDisplay", std::nullopt, std::nullopt, "offscreen", "", "offscreen"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A compositor at libwayland's default socket, which is what Qt connects to with WAYLAND_DISPLAY unset.
TEST_F(DisplayChoice, waylandAtItsDefaultSocketWithoutWaylandDisplay)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_runtime.filePath(QStringLiteral("wayland-0")));
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    for (const Value& qpa : {Value("wayland"), Value("xcb;wayland"), Value()}) {
        setOrUnset("QT_QPA_PLATFORM", qpa);
        EXPECT_EQ(platform::chooseDisplay(), QString()) << qpa.value_or("(unset)").constData();
        EXPECT_EQ(read("QT_QPA_PLATFORM"), Value("wayland")) << qpa.value_or("(unset)").constData();
    }
    ::close(fd);
}

// The activation token's place is made before any thread runs, and only where Wayland answers; a token
// the launcher gave is kept.
TEST_F(DisplayChoice, activationTokenHasItsPlaceWhereWaylandAnswers)
{
    struct Row
    {
        // In tokenAfter an empty array means present but empty, and no value means still unset.
        Value display, waylandDisplay, token, tokenAfter;
    };
    for (const Row& row : {Row{std::nullopt, liveWayland, std::nullopt, QByteArray()},
                           Row{deadX, liveWayland, std::nullopt, QByteArray()},
                           Row{std::nullopt, liveWayland, Value("launcher"), Value("launcher")},
                           Row{deadX, deadWayland, std::nullopt, std::nullopt}}) {
        setOrUnset("DISPLAY", row.display);
        setOrUnset("WAYLAND_DISPLAY", row.waylandDisplay);
        setOrUnset("XDG_ACTIVATION_TOKEN", row.token);
        // The row before may have left "wayland" here, which would count as the user's choice in
        // this one.
        qunsetenv("QT_QPA_PLATFORM");
        platform::chooseDisplay();
        EXPECT_EQ(read("XDG_ACTIVATION_TOKEN"), row.tokenAfter)
            << row.display.value_or("(unset)").constData() << " " << row.waylandDisplay->constData();
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(DisplayChoice, waylandSocketByAbsolutePath)
{
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_runtime.filePath(QString::fromLatin1(liveWayland))));
    // Without a runtime folder the socket can be reached only through the path itself; SetUp sets
    // the variable again for the next test.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform::chooseDisplay(), QString());
    EXPECT_EQ(read("QT_QPA_PLATFORM"), Value("wayland"));
}

} // namespace
