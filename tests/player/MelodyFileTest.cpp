// Opening the melody: every kind of bad file fails with its own readable text, quietly and without a
// crash; a good file opens even when no sound server is there.
#include "player/MelodyFile.h"

#include "player/MediaPlayer.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using player::TMediaPlayer;

namespace {

const fs::path kTones = ZARN_TEST_FILES "/three-tones.mp3";
const fs::path kTooLong = ZARN_TEST_FILES "/too-long.mp3";
const fs::path kMelody = ZARN_MELODY;
// A second of sound without an info frame, whose length is told from the file's size.
const fs::path kStereo44 = ZARN_TEST_FILES "/stereo-44k-plain.mp3";
const fs::path kMono44 = ZARN_TEST_FILES "/mono-44k-plain.mp3";
const fs::path kStereo32 = ZARN_TEST_FILES "/stereo-32k-plain.mp3";

// A file that cannot be opened gives an empty string, not an exception.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the caller opens the file. An existing file is truncated and rewritten in place.
void writeAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The standard fixes the output of mt19937 for a given seed, so a failing case sees the same bytes
// on every run.
std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// A valid PCM WAV file: what a renamed recording looks like.
std::string wavFile()
{
    const std::uint32_t rate = 44100;
    const std::uint32_t dataBytes = rate * 2; // one second of mono 16-bit
    std::string s;
    // Numbers are appended in the machine's own byte order, which matches the WAV format on
    // little-endian machines.
    auto put32 = [&s](std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&s](std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    s += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining headers plus 88200 of
    // data make 88236.
    put32(36 + dataBytes);
    s += "WAVEfmt ";
    // The format chunk is 16 bytes long: PCM, one channel, the rate, 88200 bytes a second, 2 bytes
    // a frame and 16 bits a sample.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    s += "data";
    put32(dataBytes);
    std::mt19937 gen(7);
    for (std::uint32_t i = 0; i < dataBytes / 2; ++i)
        put16(static_cast<std::uint16_t>(gen() % 20000));
    return s;
}

// MPEG-1 Layer I frames of silence (no subband has bits) at 44.1 kHz, stereo, 128 kbit/s: 384 samples
// in 136 bytes, about as long per sample as the Layer III frames at that rate.
std::string layerOneSilence(int frames)
{
    std::string frame(136, '\0');
    frame[0] = '\xff';
    frame[1] = '\xff';
    frame[2] = '\x40';
    std::string s;
    for (int i = 0; i < frames; ++i)
        s += frame;
    return s;
}

class ScratchDir
{
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/zarn-player-XXXXXX";
        m_path = ::mkdtemp(tmpl);
        fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// No sound server at all: opening must not depend on one.
class NoServer : public ::testing::Environment
{
public:
    void SetUp() override { ::setenv("PULSE_SERVER", "unix:/nonexistent/zarn-no-server", 1); }
};
// GoogleTest owns the environment and deletes it. The variable exists only so that the
// registration runs before main; SetUp then runs before the first test, and forked children
// inherit the setting.
const auto* const kNoServer = ::testing::AddGlobalTestEnvironment(new NoServer);

struct BadFile
{
    const char* name;
    // Runs inside the test and returns the path to open; rows that need a file of their own create
    // it in the scratch folder given.
    std::function<fs::path(const fs::path& dir)> make;
    const char* text;
};

void PrintTo(const BadFile& row, std::ostream* os)
{
    *os << row.name;
}

const BadFile kBadFiles[] = {
    {"Missing", [](const fs::path& d) { return d / "Default.mp3"; }, "File not found"},
    {"EmptyName", [](const fs::path&) { return fs::path(); }, "File not found"},
    {"InMissingFolder", [](const fs::path& d) { return d / "nowhere" / "Default.mp3"; }, "File not found"},
    {"Empty",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", "");
         return d / "Default.mp3";
     },
     "The file is empty"},
    {"Text",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", "This is not a melody.\nJust some words in a text file.\n");
         return d / "Default.mp3";
     },
     "Not an MP3 file"},
    {"RandomBytes",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", randomBytes(std::size_t{64} * 1024, 1));
         return d / "Default.mp3";
     },
     "Not an MP3 file"},
    {"RenamedWav",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", wavFile());
         return d / "Default.mp3";
     },
     "Not an MP3 file"},
    {"Fifo",
     [](const fs::path& d) {
         ::mkfifo((d / "Default.mp3").c_str(), 0644);
         return d / "Default.mp3";
     },
     "Not an MP3 file"},
    {"Truncated",
     [](const fs::path& d) {
         const std::string good = readAll(kTones);
         writeAll(d / "Default.mp3", good.substr(0, good.size() / 2));
         return d / "Default.mp3";
     },
     "The file is damaged"},
    {"GarbageInside",
     [](const fs::path& d) {
         std::string bytes = readAll(kTones);
         bytes.replace(bytes.size() / 2, 2048, randomBytes(2048, 2));
         writeAll(d / "Default.mp3", bytes);
         return d / "Default.mp3";
     },
     "The file is damaged"},
    // Stitched from two streams: the frames after the change cannot be decoded on in the format the stream
    // opened with, nor be seeked in, while the length told from the size still matches the frames there.
    {"ChannelsChangeMidway",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", readAll(kStereo44) + readAll(kMono44));
         return d / "Default.mp3";
     },
     "The file is damaged"},
    {"RateChangesMidway",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", readAll(kStereo44) + readAll(kStereo32));
         return d / "Default.mp3";
     },
     "The file is damaged"},
    {"LayerChangesMidway",
     [](const fs::path& d) {
         writeAll(d / "Default.mp3", readAll(kStereo44) + layerOneSilence(40));
         return d / "Default.mp3";
     },
     "The file is damaged"},
    {"Folder",
     [](const fs::path& d) {
         fs::create_directory(d / "Default.mp3");
         return d / "Default.mp3";
     },
     "Is a folder, not a file"},
    {"Huge",
     [](const fs::path& d) {
         // 200 MB without writing them: a sparse file.
         std::string head = readAll(kTones);
         writeAll(d / "Default.mp3", head);
         fs::resize_file(d / "Default.mp3", 200u << 20);
         return d / "Default.mp3";
     },
     "The file is too large"},
    {"TooLong", [](const fs::path&) { return kTooLong; }, "The melody is too long"},
};

class BadFileTest : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(BadFileTest, OpenFailsWithItsTextQuietly)
{
    ScratchDir dir;
    const fs::path path = GetParam().make(dir.path());
    TMediaPlayer player;
    player.setFileName(path.string());
    ::testing::internal::CaptureStderr();
    // Both ways out fetch the captured text, because that also ends the capture, and GoogleTest
    // allows only one at a time.
    try {
        player.open();
        ::testing::internal::GetCapturedStderr();
        FAIL() << "opened " << path;
    } catch (const player::MediaError& e) {
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(e.what(), GetParam().text);
        EXPECT_EQ(player.errorMessage(), GetParam().text);
        EXPECT_NE(player.error(), 0);
    }
    EXPECT_FALSE(player.isOpen());
}

// The first show checks the file before the window is drawn and decodes it afterwards: the check alone
// must refuse every file that Open refuses, with the same text.
TEST_P(BadFileTest, CheckAloneRefusesItTheSame)
{
    ScratchDir dir;
    const fs::path path = GetParam().make(dir.path());
    try {
        player::checkMelody(path.string());
        FAIL() << "passed the check: " << path;
    } catch (const player::MediaError& e) {
        EXPECT_STREQ(e.what(), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Root reads any file whatever its mode, so the unreadable file is opened by an unprivileged child.
TEST(UnreadableFile, OpenFailsWithCannotRead)
{
    ScratchDir dir;
    const fs::path path = dir.path() / "Default.mp3";
    fs::copy_file(kTones, path);
    fs::permissions(path, fs::perms::none);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string text = "opened";
        TMediaPlayer player;
        player.setFileName(path.string());
        try {
            player.open();
        } catch (const player::MediaError& e) {
            text = e.what();
        }
        const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n = 0; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "Cannot read the file");
}

struct GoodFile
{
    const char* name;
    fs::path path;
    long minMs;
    long maxMs;
};

void PrintTo(const GoodFile& row, std::ostream* os)
{
    *os << row.name;
}

class GoodFileTest : public ::testing::TestWithParam<GoodFile>
{
};

TEST_P(GoodFileTest, OpensAtTheStartWithoutASoundServer)
{
    EXPECT_NO_THROW(player::checkMelody(GetParam().path.string()));
    TMediaPlayer player;
    player.setFileName(GetParam().path.string());
    ::testing::internal::CaptureStderr();
    player.open();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(player.isOpen());
    EXPECT_EQ(player.position().count(), 0);
    EXPECT_GE(player.length().count(), GetParam().minMs);
    EXPECT_LE(player.length().count(), GetParam().maxMs);
    EXPECT_EQ(player.error(), 0);
    // This is the text that goes with code 0, so it means that no error has been recorded.
    EXPECT_EQ(player.errorMessage(), "Unknown error code");
    // Unreachable server: play is not refused loudly, it only leaves its code behind.
    EXPECT_NO_THROW(player.play());
    EXPECT_EQ(player.errorMessage(), "The sound server is not available");
    EXPECT_NO_THROW(player.stop());
    EXPECT_EQ(player.position().count(), 0);
}

// What the check accepts plays through: the decode from the start holds just the frames it counted.
TEST_P(GoodFileTest, DecodesThroughToTheCountedLength)
{
    const auto source =
        std::make_shared<const player::MelodySource>(player::openMelody(GetParam().path.string()));
    std::vector<std::int16_t> out((source->frames() + 1) * source->channels);
    EXPECT_EQ(player::MelodyDecoder(source, 0).read(out.data(), source->frames() + 1), source->frames());
}

// A second of sound as encoders write it; without an info frame, the frames' whole length counts.
INSTANTIATE_TEST_SUITE_P(
    Files, GoodFileTest,
    ::testing::Values(GoodFile{"ThreeTones", kTones, 2990, 3010},
                      GoodFile{"OurMelody", kMelody, 10000, 20000},
                      GoodFile{"Mono8k", ZARN_TEST_FILES "/mono-8k.mp3", 990, 1160},
                      GoodFile{"Stereo22k", ZARN_TEST_FILES "/stereo-22k.mp3", 990, 1010},
                      GoodFile{"Stereo48k", ZARN_TEST_FILES "/stereo-48k.mp3", 990, 1010},
                      GoodFile{"Id3v2Tag", ZARN_TEST_FILES "/id3v2.mp3", 990, 1010},
                      GoodFile{"VbrWithXingFrame", ZARN_TEST_FILES "/vbr.mp3", 990, 1010},
                      GoodFile{"NoInfoFrame", kStereo44, 990, 1060},
                      GoodFile{"Stereo32kNoInfoFrame", kStereo32, 490, 550}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedPlayer, PlayAndStopRaiseNoDeviceOpen)
{
    TMediaPlayer player;
    // A refused command leaves the player closed, so one object serves both.
    for (auto command : {&TMediaPlayer::play, &TMediaPlayer::stop}) {
        try {
            (player.*command)();
            ADD_FAILURE() << "no error";
        } catch (const player::MediaError& e) {
            EXPECT_STREQ(e.what(), "No MCI device open");
        }
    }
}

TEST(ClosedPlayer, FailedOpenClosesWhatWasOpen)
{
    TMediaPlayer player;
    player.setFileName(kTones.string());
    player.open();
    // The failed open must not fall back to the tones opened before: the length returns to zero
    // and play throws as on a player that was never opened.
    player.setFileName("/nonexistent/Default.mp3");
    EXPECT_THROW(player.open(), player::MediaError);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.length().count(), 0);
    EXPECT_THROW(player.play(), player::MediaError);
}

// Each firing opens the melody again: a file changed in place since the last Open is checked anew,
// even when its size stayed the same.
TEST(ReopenedMelody, ChangedFileIsCheckedAgain)
{
    const ScratchDir dir;
    const fs::path file = dir.path() / "Default.mp3";
    const std::string tones = readAll(kTones);
    std::string garbled = tones;
    garbled.replace(garbled.size() / 2, 2048, randomBytes(2048, 2));
    const struct
    {
        const char* name;
        std::string bytes;
        const char* text; // nullptr: opens
    } changes[] = {
        {"same bytes", tones, nullptr},
        {"garbled inside, same size", garbled, "The file is damaged"},
        {"our melody", readAll(kMelody), nullptr},
        {"a renamed WAV", wavFile(), "Not an MP3 file"},
    };
    TMediaPlayer player;
    player.setFileName(file.string());
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Every pass starts from the good tones, opened successfully, so the player has an earlier
        // result it could wrongly reuse. The file is then rewritten under the same name.
        writeAll(file, tones);
        player.open();
        writeAll(file, c.bytes);
        if (c.text) {
            try {
                player.open();
                ADD_FAILURE() << "opened";
            } catch (const player::MediaError& e) {
                EXPECT_STREQ(e.what(), c.text);
            }
            EXPECT_FALSE(player.isOpen());
        } else {
            player.open();
            // The length is compared with that of a player that never saw the tones, so a value
            // kept from the earlier open would show up for the other melody.
            EXPECT_EQ(player.length(), [&] {
                TMediaPlayer fresh;
                fresh.setFileName(file.string());
                fresh.open();
                return fresh.length();
            }());
        }
    }
    fs::remove(file);
    EXPECT_THROW(player.open(), player::MediaError);
}

// An alarm must not be lost to a file damaged since the melody was last opened: that melody, still in
// memory, is opened again at its start, and the file's failure is returned. A good file replaces it.
TEST(KeptMelody, AFileLostSinceTheLastOpenLeavesThatMelodyOpen)
{
    const ScratchDir dir;
    const fs::path file = dir.path() / "Default.mp3";
    const std::string melody = readAll(kMelody);
    const struct
    {
        const char* name;
        std::function<void()> damage;
        int code;
    } cases[] = {
        {"cut to 20 kB", [&] { writeAll(file, melody.substr(0, 20000)); }, player::FileDamaged},
        {"removed", [&] { fs::remove(file); }, player::FileNotFound},
        {"a renamed WAV", [&] { writeAll(file, wavFile()); }, player::NotMp3},
        {"three tones", [&] { writeAll(file, readAll(kTones)); }, player::NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file, melody);
        TMediaPlayer player;
        player.setFileName(file.string());
        player.open();
        const auto length = player.length();
        EXPECT_NO_THROW(player.play());
        c.damage();
        EXPECT_EQ(player.openOrKeepLast(), c.code);
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.position().count(), 0);
        if (c.code == player::NoError) {
            EXPECT_GE(player.length().count(), 2990);
            EXPECT_LE(player.length().count(), 3010);
            continue;
        }
        EXPECT_EQ(player.error(), c.code);
        EXPECT_EQ(player.length(), length);
        // Twice: the kept melody survives its own failed reopening, and plain open still closes it.
        EXPECT_EQ(player.openOrKeepLast(), c.code);
        EXPECT_EQ(player.length(), length);
        EXPECT_NO_THROW(player.play());
        EXPECT_NO_THROW(player.stop());
        EXPECT_THROW(player.open(), player::MediaError);
        EXPECT_FALSE(player.isOpen());
        EXPECT_EQ(player.openOrKeepLast(), c.code);
        EXPECT_EQ(player.length(), length);
    }

    // Nothing opened before: nothing to keep.
    TMediaPlayer fresh;
    fresh.setFileName((dir.path() / "none.mp3").string());
    EXPECT_THROW(fresh.openOrKeepLast(), player::MediaError);
    EXPECT_FALSE(fresh.isOpen());
}

} // namespace

namespace {

// The melody is decoded as it plays, from wherever the stream starts (a pause held across a server
// restart starts one mid-melody): in pieces of any size and from any frame, the samples are those of
// the whole decode.
TEST(StreamedMelody, PiecesFromAnyFrameAreTheWholeDecode)
{
    auto source = std::make_shared<player::MelodySource>(player::openMelody(kTones.string()));
    const unsigned channels = source->channels;
    // In one piece, one frame more than the scan counted: the stream holds exactly what was counted.
    std::vector<std::int16_t> whole((source->frames() + 1) * channels);
    ASSERT_EQ(player::MelodyDecoder(source, 0).read(whole.data(), source->frames() + 1), source->frames());
    whole.resize(source->frames() * channels);
    const struct
    {
        const char* name;
        std::uint64_t from;
        std::size_t piece;
    } cases[] = {
        {"from the start, odd pieces", 0, 333},
        {"inside the first MPEG frame", 700, 4410},
        {"on a frame boundary", std::uint64_t{1152} * 20, 1},
        {"in the second tone", 44100 + 12345, 2048},
        {"in the last frame", source->frames() - 100, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player::MelodyDecoder decoder(source, c.from);
        std::vector<std::int16_t> got;
        std::vector<std::int16_t> piece(c.piece * channels);
        for (std::size_t n = 0; (n = decoder.read(piece.data(), c.piece)) > 0;)
            got.insert(got.end(), piece.begin(), piece.begin() + static_cast<long>(n * channels));
        const std::vector<std::int16_t> expected(whole.begin() + static_cast<long>(c.from * channels),
                                                 whole.end());
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A file cut inside its last frames, as a copy broken off near its end leaves it, still opens; the stream
// ends where the check counted its end, though the encoder's info frame told of more.
TEST(StreamedMelody, ACutFileDecodesToTheLengthCounted)
{
    const std::string tones = readAll(kTones);
    for (const std::size_t cut : {100, 600}) {
        SCOPED_TRACE(cut);
        std::vector<unsigned char> bytes(tones.begin(), tones.end() - static_cast<long>(cut));
        const auto source =
            std::make_shared<const player::MelodySource>(player::openMelody(std::move(bytes)));
        std::vector<std::int16_t> out((source->frames() + 1) * source->channels);
        EXPECT_EQ(player::MelodyDecoder(source, 0).read(out.data(), source->frames() + 1), source->frames());
    }
}

} // namespace
