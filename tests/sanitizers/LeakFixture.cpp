// Leaks one thing of our own on purpose, so that a test can see that the leak checker, with the project's
// suppressions, still reports it.
//   LeakFixture dbus     a D-Bus message that libdbus made for us, never released
//   LeakFixture string   a string's text, whose owner is never destroyed
#include <QString>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>

namespace {

// Through dlopen: libdbus's headers are not among the build's packages, and the loaded library is the
// one Qt's D-Bus module uses.
[[gnu::noinline]] bool leakDBusMessage()
{
    void* libdbus = dlopen("libdbus-1.so.3", RTLD_NOW);
    if (libdbus == nullptr)
        return false;
    using NewSignal = void* (*)(const char*, const char*, const char*);
    auto newSignal = reinterpret_cast<NewSignal>(dlsym(libdbus, "dbus_message_new_signal"));
    return newSignal != nullptr && newSignal("/org/zarn/Fixture", "org.zarn.Fixture", "Leaked") != nullptr;
}

[[gnu::noinline]] bool leakStringText()
{
    alignas(QString) unsigned char place[sizeof(QString)];
    auto* text = new (place) QString(QString::number(12345).repeated(20));
    return !text->isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    bool leaked = false;
    if (argc == 2 && std::strcmp(argv[1], "dbus") == 0)
        leaked = leakDBusMessage();
    else if (argc == 2 && std::strcmp(argv[1], "string") == 0)
        leaked = leakStringText();
    if (!leaked) {
        std::fputs("usage: LeakFixture dbus|string\n", stderr);
        return 2;
    }
    return 0;
}
