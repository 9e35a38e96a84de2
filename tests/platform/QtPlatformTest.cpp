/*
 * Checks what platform::choosePlatformFromEnvironment() writes to the environment, given the
 * display, session type and platform variables. A table covers QT_QPA_PLATFORM, and a separate
 * test covers QT_XCB_NO_MITSHM. An absent expected value means the variable must stay unset, not
 * merely empty.
 */
#include "platform/QtPlatform.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using Value = std::optional<QByteArray>;

struct Case
{
    const char* name;
    Value display, waylandDisplay, sessionType, qpa;
    Value expectedQpa;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

void setOrUnset(const char* name, const Value& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

Value read(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? Value(qgetenv(name)) : std::nullopt;
}

class QtPlatformChoice : public testing::TestWithParam<Case>
{
};

TEST_P(QtPlatformChoice, followsTheDisplaysAndTheUsersChoice)
{
    const Case& c = GetParam();
    // All four are set for every case, because the process still holds the values and the result
    // of the case before.
    setOrUnset("DISPLAY", c.display);
    setOrUnset("WAYLAND_DISPLAY", c.waylandDisplay);
    setOrUnset("XDG_SESSION_TYPE", c.sessionType);
    setOrUnset("QT_QPA_PLATFORM", c.qpa);

    platform::choosePlatformFromEnvironment();

    EXPECT_EQ(read("QT_QPA_PLATFORM"), c.expectedQpa);
}

const QByteArray x11 = ":0";
const QByteArray wl = "wayland-0";
const QByteArray xcbFirst = "xcb;wayland";

// "xcb;wayland" is expected only where a non-empty DISPLAY meets a sign of Wayland, either the
// socket name or the session type, and the user chose nothing. An empty QT_QPA_PLATFORM counts as
// no choice; any other value there is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Environments, QtPlatformChoice,
    testing::Values(
        Case{"waylandSessionWithXWayland", x11, wl, "wayland", std::nullopt, xcbFirst},
        Case{"waylandSocketWithoutSessionType", x11, wl, std::nullopt, std::nullopt, xcbFirst},
        Case{"sessionTypeWithoutSocketName", x11, std::nullopt, "wayland", std::nullopt, xcbFirst},
        Case{"emptyChoiceCountsAsNone", x11, wl, "wayland", "", xcbFirst},
        Case{"waylandChosenByTheUser", x11, wl, "wayland", "wayland", "wayland"},
        Case{"offscreenChosenByTheUser", x11, wl, "wayland", "offscreen", "offscreen"},
        Case{"x11Only", x11, std::nullopt, "x11", std::nullopt, std::nullopt},
        Case{"waylandOnly", std::nullopt, wl, "wayland", std::nullopt, std::nullopt},
        Case{"emptyDisplayIsNoX11", "", wl, "wayland", std::nullopt, std::nullopt},
        Case{"noDisplayAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(QtPlatformShm, sharedMemoryImagesOffUnlessTheUserSaysOtherwise)
{
    qunsetenv("QT_XCB_NO_MITSHM");
    platform::choosePlatformFromEnvironment();
    EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray("1"));

    // A value that is already set is kept, even "0"; only an unset variable gets the default.
    qputenv("QT_XCB_NO_MITSHM", "0");
    platform::choosePlatformFromEnvironment();
    EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray("0"));
}

} // namespace
