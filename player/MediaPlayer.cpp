#include "MediaPlayer.h"

namespace player {

struct TMediaPlayer::Impl
{
    std::string fileName;
};

TMediaPlayer::TMediaPlayer() : m_impl(std::make_unique<Impl>()) {}
TMediaPlayer::~TMediaPlayer() = default;
void TMediaPlayer::setFileName(const std::string& path) { m_impl->fileName = path; }
const std::string& TMediaPlayer::fileName() const { return m_impl->fileName; }
void TMediaPlayer::open() {}
void TMediaPlayer::close() {}
void TMediaPlayer::play() {}
void TMediaPlayer::stop() {}
bool TMediaPlayer::isOpen() const { return true; }
std::chrono::milliseconds TMediaPlayer::position() const { return {}; }
std::chrono::milliseconds TMediaPlayer::length() const { return {}; }
int TMediaPlayer::error() const { return 0; }
std::string TMediaPlayer::errorMessage() const { return {}; }

} // namespace player
