#pragma once

#include <stdexcept>
#include <string>

namespace player {

// Codes of the player's failures, as error() reports them; 0 is none.
enum MediaErrorCode : int {
    NoError = 0,
    FileNotFound,
    IsFolder,
    CannotRead,
    FileEmpty,
    FileTooLarge,
    NotMp3,
    FileDamaged,
    MelodyTooLong,
    NoDeviceOpen,
    NoSoundServer,
    NoSoundOutput,
};

// The readable text of a code; "Unknown error code" for 0 and for codes the player does not know.
std::string errorText(int code);

// Raised by the player's operations; what() is the player's error text (English, UTF-8).
class MediaError : public std::runtime_error
{
public:
    explicit MediaError(int code) : std::runtime_error(errorText(code)), m_code(code) {}
    using std::runtime_error::runtime_error;
    int code() const { return m_code; }

private:
    int m_code = 0;
};

} // namespace player
