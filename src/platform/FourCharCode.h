#pragma once
// Four-character codes: the 32-bit value whose bytes, most significant first,
// are the four characters ('lpcm' is 0x6C70636D).

#include <QString>

#include <cstdint>

constexpr std::uint32_t fourCharCode(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
        | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// The code as its four characters (as status codes appear in messages).
inline QString fourCharCodeText(std::uint32_t code)
{
    const char chars[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(chars, 4);
}
