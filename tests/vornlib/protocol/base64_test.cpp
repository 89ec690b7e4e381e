/*
 * Tests vornlib::base64::decode against hand-picked texts and random round trips, and tests the
 * Base64ByteSlice wrapper, which ends the process on bad input. decoded() folds success and
 * failure into one string, so each table row compares a single value. A local encoder, built only
 * from the standard alphabet, produces the round-trip inputs both with and without '=' padding.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vornlib/base64.hpp"
#include "vornlib/command.hpp"

namespace {

using vornlib::base64::DecodeError;

/// The decoded bytes as text, or the failure's display form.
std::string decoded(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // On failure, the display form names the error kind, and InvalidByte and InvalidLastSymbol
    // also carry the offset and byte value, for example InvalidByte(4, 42).
    if (const auto decoding = vornlib::base64::decode(text, bytes); !decoding) {
        return decoding.error().display();
    }
    return std::string(bytes.begin(), bytes.end());
}

// Padding may be left out, but when present it must complete a group of four symbols. The length
// is judged first, unless the final byte is outside the alphabet; after that, the earliest bad
// byte is reported. Each error carries an offset and a byte value, such as '*' = 42, ' ' = 32 and
// '=' = 61. In "QR==", 'R' (82) is 'Q' plus one, and that extra bit falls in the low bits that no
// output byte uses, so the result is InvalidLastSymbol(1, 82). The long rows are 300 bytes each, a
// valid length, and a stray 'é' is reported by its first byte, 195.
TEST(Base64, AcceptsOptionalPaddingAndReportsTheFirstFault) {
    const std::string long_run(300, 'A');
    const struct {
        std::string text;
        std::string result;
    } cases[] = {
        {"", ""},
        {"QQ", "A"},
        {"QQ=", "A"},
        {"QQ==", "A"},
        {"QUI", "AB"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA", "ABCD"},
        {"QUJDREU=", "ABCDE"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"Q", "InvalidLength"},
        {"QUJDR", "InvalidLength"},
        {"QUJ*R", "InvalidLength"},       // the length is checked before anything else...
        {"QUJD*", "InvalidByte(4, 42)"},  // ...unless the last byte is not base64 at all
        {"QQ===", "InvalidLength"},
        {"QR==", "InvalidLastSymbol(1, 82)"},
        {"QUJ=", "InvalidLastSymbol(2, 74)"},
        {"QUJDQR", "InvalidLastSymbol(5, 82)"},
        {"Q Q=", "InvalidByte(1, 32)"},
        {"QQ=A", "InvalidByte(2, 61)"},
        {"Q===", "InvalidByte(1, 61)"},
        {"====", "InvalidByte(0, 61)"},
        {"QQ=*", "InvalidByte(2, 61)"},
        {"QQ==QUJD", "InvalidByte(2, 61)"},
        {"QUJDQQ==QUJD", "InvalidByte(6, 61)"},
        {"QUJDQUJ\n", "InvalidByte(7, 10)"},
        {"QUJD-_", "InvalidByte(4, 45)"},
        {"Q*JDQR==", "InvalidByte(1, 42)"},  // a fault early in the text wins over one at its end
        {long_run.substr(0, 290) + "*" + long_run.substr(0, 9), "InvalidByte(290, 42)"},
        {long_run.substr(0, 290) + "\xC3\xA9" + long_run.substr(0, 8), "InvalidByte(290, 195)"},
    };
    for (const auto& [text, result] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decoded(text), result);
    }
}

// The encoder that a Vorn would use, written here independently of the decoder.
std::string encode(const std::vector<std::uint8_t>& bytes, bool pad) {
    // Each group of up to three bytes is packed into 24 bits, high byte first. n bytes emit n + 1
    // six-bit symbols (k <= n), and padding tops the group up to four. For example, one byte gives
    // two symbols and then "==", or just the two symbols without padding.
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
        if (n > 1)
            bits |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2)
            bits |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k) {
            if (k <= n) {
                text += alphabet[(bits >> (18 - 6 * k)) & 0x3F];
            } else if (pad) {
                text += '=';
            }
        }
    }
    return text;
}

TEST(Base64, RandomBytesComeBackWithAndWithoutPadding) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 2000; ++round) {
        // Most rounds use lengths from 0 to 39, which covers every remainder modulo 3. The last
        // 100 rounds use lengths up to 4999. The fixed seed 7 makes every run decode the same
        // inputs.
        std::vector<std::uint8_t> bytes(random() % (round < 1900 ? 40 : 5000));
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        for (bool pad : {true, false}) {
            std::vector<std::uint8_t> back;
            ASSERT_TRUE(vornlib::base64::decode(encode(bytes, pad), back).ok());
            ASSERT_EQ(back, bytes);
        }
    }
}

TEST(Base64ByteSlice, GivesItsBytes) {
    vornlib::Base64ByteSlice slice{"Z2xURg=="};
    // into_bytes is called on an rvalue, so the slice is given up in exchange for its decoded
    // bytes.
    EXPECT_EQ(std::move(slice).into_bytes(), (std::vector<std::uint8_t>{'g', 'l', 'T', 'F'}));
}

TEST(Base64ByteSliceDeathTest, StopsOnTextThatIsNotBase64) {
    // On bad text, into_bytes prints a message followed by the error's display form and exits with
    // code 1, rather than returning an error.
    EXPECT_EXIT(std::move(vornlib::Base64ByteSlice{"Q Q="}).into_bytes(),
                testing::ExitedWithCode(1),
                testing::Eq("Invalid base64 byte slice. Was there an error during encoding?: "
                            "InvalidByte(1, 32)\n"));
    EXPECT_EXIT(std::move(vornlib::Base64ByteSlice{"Q"}).into_bytes(), testing::ExitedWithCode(1),
                testing::Eq("Invalid base64 byte slice. Was there an error during encoding?: "
                            "InvalidLength\n"));
}

}  // namespace
