#include "alarm/FormatSource.h"

#include "tests/Printers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>

// glibc's newlocale leaks its copy of LOCPATH on every call; only the test sets LOCPATH.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

using alarms::FormatSettings;
using alarms::FormatSource;
using alarms::localeFormat;

namespace {

const FormatSettings finnish{true, false, false, ".", "", "", ","};
const FormatSettings american{true, true, false, ":", "AM", "PM", "."};
const FormatSettings posix{true, false, false, ":", "AM", "PM", "."};

// Some changes are announced before the call that makes them returns.
bool arrived(QSignalSpy& spy)
{
    return !spy.isEmpty() || spy.wait(10000);
}

// Real locales, generated into a private folder, so nothing on the machine is touched.
class FormatSourceTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "FormatSourceTest";
        static char* argv[] = {name, nullptr};
        s_app = std::make_unique<QCoreApplication>(argc, argv);

        s_locales = std::make_unique<QTemporaryDir>();
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const char* locale : {"fi_FI", "en_US"}) {
            auto run = std::make_unique<QProcess>();
            run->setProcessChannelMode(QProcess::MergedChannels);
            run->start(QStringLiteral("localedef"),
                       {"-i", locale, "-f", "UTF-8", s_locales->filePath(QString(locale) + ".UTF-8")});
            runs.push_back(std::move(run));
        }
        s_ready = true;
        for (const auto& run : runs)
            s_ready = run->waitForFinished(60000) && s_ready;
        for (const char* locale : {"fi_FI", "en_US"})
            s_ready = s_ready && QFile::exists(s_locales->filePath(QString(locale) + ".UTF-8/LC_TIME"));
        qputenv("LOCPATH", QFile::encodeName(s_locales->path()));
    }

    static void TearDownTestSuite()
    {
        s_locales.reset();
        s_app.reset();
    }

    void SetUp() override
    {
        // The locales package is installed for the tests: without it they would check nothing.
        ASSERT_TRUE(s_ready) << "localedef could not generate fi_FI and en_US";
        qunsetenv("LC_ALL");
        qunsetenv("LANG");
        qputenv("LC_TIME", "C");
        qputenv("LC_NUMERIC", "C");
        ASSERT_TRUE(QDir().mkpath(configDir()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    }

    QString configDir() const { return m_home.filePath(QStringLiteral(".config")); }

    // As KDE's settings module saves it: a new file renamed over the old one.
    void saveFormats(const QString& fileName, const QByteArray& formats)
    {
        QSaveFile file(QDir(configDir()).filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Formats]\n" + formats + "\n[Translations]\nLANGUAGE=fi\n");
        ASSERT_TRUE(file.commit());
    }

    static inline std::unique_ptr<QCoreApplication> s_app;
    static inline std::unique_ptr<QTemporaryDir> s_locales;
    static inline bool s_ready = false;
    QTemporaryDir m_home;
};

TEST_F(FormatSourceTest, GeneratedLocales)
{
    qputenv("LC_TIME", "fi_FI.UTF-8");
    qputenv("LC_NUMERIC", "fi_FI.UTF-8");
    const auto info = alarms::readLangInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->timeFormat, "%H.%M.%S");
    EXPECT_EQ(info->radixChar, ",");

    FormatSource source;
    EXPECT_EQ(source.format(), finnish);
    EXPECT_EQ(alarms::TimeToStr(QTime(7, 5, 9), source.format()), "07.05.09");
    EXPECT_EQ(alarms::StrToTime("07.05.09,5", source.format()), QTime(7, 5, 9, 5));
    EXPECT_THROW(alarms::StrToTime("07:05:09", source.format()), alarms::TimeError);

    const FormatSettings us = localeFormat("en_US.UTF-8");
    EXPECT_EQ(us, (FormatSettings{true, true, false, ":", "AM", "PM", ","}));
    EXPECT_EQ(alarms::TimeToStr(QTime(19, 5, 9), us), "07:05:09 PM");
    // A named locale that is not there gives way to the environment's.
    EXPECT_EQ(localeFormat("xx_XX.UTF-8"), finnish);

    qputenv("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(localeFormat(), american);
    qputenv("LC_ALL", "xx_XX.UTF-8");
    EXPECT_EQ(localeFormat(), FormatSettings{});
}

TEST_F(FormatSourceTest, FollowsKdeFormatsFile)
{
    // Left over from an earlier session: the environment, set at login, counts until the file changes.
    saveFormats("plasma-localerc", "LANG=en_US.UTF-8");
    FormatSource source;
    EXPECT_EQ(source.format(), posix);
    QSignalSpy changed(&source, &FormatSource::changed);

    saveFormats("plasma-localerc", "LANG=en_US.UTF-8\nLC_TIME=fi_FI.UTF-8");
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format().timeSeparator, ".");
    EXPECT_FALSE(source.format().twelveHour);

    // The second save replaces the file the first one left, whose watch went with it.
    changed.clear();
    saveFormats("plasma-localerc", "LANG=en_US.UTF-8");
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format(), american);

    changed.clear();
    ASSERT_TRUE(QFile::remove(QDir(configDir()).filePath("plasma-localerc")));
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format(), posix);

    changed.clear();
    saveFormats("plasmalocalerc", "LC_TIME=fi_FI.UTF-8");
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format().timeSeparator, ".");
}

// A group or a key that an administrator made fixed carries KConfig's marker behind its name.
TEST_F(FormatSourceTest, ReadsGroupsAndKeysMarkedFixed)
{
    FormatSource source;
    QSignalSpy changed(&source, &FormatSource::changed);
    QSaveFile file(QDir(configDir()).filePath("plasma-localerc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[$Version]\nupdate_info=plasmarc.upd:a,plasmarc.upd:b\n\n"
               "[Formats][$i]\nLANG=en_US.UTF-8\nLC_TIME[$i]=fi_FI.UTF-8\n");
    ASSERT_TRUE(file.commit());
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format().timeSeparator, ".");
}

// Two saves of one size within a tick of the file system's clock leave the file's size and time as they
// were: the second is read all the same, where a reader that trusts them (QSettings' cache of INI files)
// keeps the first.
TEST_F(FormatSourceTest, ReadsASaveOfTheSameSizeAndTime)
{
    const QString path = QDir(configDir()).filePath("plasma-localerc");
    saveFormats("plasma-localerc", "LC_TIME=en_US.UTF-8");
    FormatSource source;
    QSignalSpy changed(&source, &FormatSource::changed);
    saveFormats("plasma-localerc", "LC_TIME=fi_FI.UTF-8");
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format().timeSeparator, ".");

    const QDateTime saved = QFileInfo(path).lastModified();
    changed.clear();
    saveFormats("plasma-localerc", "LC_TIME=en_US.UTF-8");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_TRUE(file.setFileTime(saved, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(arrived(changed));
    EXPECT_EQ(source.format(), american);
}

TEST_F(FormatSourceTest, FollowsGnomeClockFormat)
{
    qputenv("LC_TIME", "en_US.UTF-8");
    FormatSource source;
    EXPECT_TRUE(source.format().twelveHour);
    QSignalSpy changed(&source, &FormatSource::changed);

    source.setGnomeClockFormat(QStringLiteral("24h"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(source.format().twelveHour);
    EXPECT_EQ(alarms::TimeToStr(QTime(19, 5, 9), source.format()), "19:05:09");

    changed.clear();
    source.setGnomeClockFormat(QStringLiteral("12h"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(source.format(), american);
    // The same value again changes nothing.
    source.setGnomeClockFormat(QStringLiteral("12h"));
    EXPECT_EQ(changed.count(), 1);

    // Without designators a 12-hour clock would show two hours alike; the locale's 24 hours stay.
    qputenv("LC_TIME", "fi_FI.UTF-8");
    source.reload();
    EXPECT_FALSE(source.format().twelveHour);

    // No value, or one GNOME does not know, hands the hours back to the locale.
    qputenv("LC_TIME", "en_US.UTF-8");
    source.setGnomeClockFormat(QStringLiteral("24h"));
    for (const char* value : {"", "24 hours"}) {
        source.setGnomeClockFormat(QStringLiteral("24h"));
        source.setGnomeClockFormat(QString::fromLatin1(value));
        EXPECT_EQ(source.format(), american) << value;
    }
}

// The schema's default for GNOME's clock format, as the installed schema has it: what the portal reports
// to a user who never touched the setting.
QString gnomeClockDefault()
{
    QFile schema(QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                        "glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml"));
    if (!schema.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&schema);
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("key"))
            key = xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.name() == QLatin1String("default") && key == QLatin1String("clock-format"))
            return xml.readElementText().remove(QLatin1Char('\''));
    }
    return {};
}

// GNOME's clock shows the setting's value, its schema's default while the user leaves it alone, and so
// does the program: on Debian 12 an untouched '24h' decides over an en_US locale's 12 hours.
TEST_F(FormatSourceTest, GnomeClockLeftAtItsDefaultDecides)
{
    const QString untouched = gnomeClockDefault();
    if (untouched.isEmpty())
        GTEST_SKIP() << "GNOME's desktop schemas are not installed";
    qputenv("LC_TIME", "en_US.UTF-8");
    FormatSource source;
    source.setGnomeClockFormat(untouched);
    EXPECT_EQ(source.format().twelveHour, untouched == QLatin1String("12h")) << untouched.toStdString();
}

} // namespace
