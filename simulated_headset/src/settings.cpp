/*
 * Reads the SIMULATED_HEADSET_* environment variables into a Settings, one variable at a time,
 * each overriding its field only when the variable is set. Numeric values pass through numbers,
 * which splits text at a separator and accepts it only if every piece is one whole number; each
 * variable then checks its own count and range. The first malformed variable stops the reading and
 * returns a message built by complaint. Variables read before it have already been written into
 * settings, and later ones are left untouched.
 */
#include "settings.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pose.hpp"

namespace simulated_headset {
namespace {

/// Splits `text` at `separator` into numbers; nullopt unless every piece is one whole number.
template <class Number>
std::optional<std::vector<Number>> numbers(std::string_view text, char separator) {
    std::vector<Number> values;
    while (true) {
        // On the last piece end is npos, and substr(0, npos) takes the rest of the text.
        const size_t end = text.find(separator);
        std::string_view piece = text.substr(0, end);
        // Only the space character is trimmed, so "1, 2" parses as two numbers while a tab around
        // a piece makes it fail.
        while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && piece.back() == ' ') {
            piece.remove_suffix(1);
        }
        Number value{};
        const auto [rest, error] =
            std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // An empty piece, as in "1,,2" or a trailing ",", fails, and so do trailing characters as
        // in "12abc"; from_chars takes no leading '+', and for unsigned types no '-'.
        if (piece.empty() || error != std::errc() || rest != piece.data() + piece.size()) {
            return std::nullopt;
        }
        // from_chars on floats accepts "inf" and "nan", so they are refused here.
        if constexpr (std::is_floating_point_v<Number>) {
            if (!std::isfinite(value)) {
                return std::nullopt;
            }
        }
        values.push_back(value);
        if (end == std::string_view::npos) {
            return values;
        }
        text.remove_prefix(end + 1);
    }
}

// The raw value is quoted as given, so the message shows exactly what was read from the
// environment.
std::string complaint(std::string_view name, std::string_view expected, std::string_view value) {
    return "simulated headset: " + std::string(name) + " must be " + std::string(expected) +
           ", not \"" + std::string(value) + "\"";
}

}  // namespace

std::optional<std::string> read_settings(Settings& settings) {
    if (const char* value = std::getenv("SIMULATED_HEADSET_EYE_SIZE")) {
        // "1920x1080" gives 1920 and 1080; a zero side, a third number or a side above
        // max_image_side is refused.
        const auto size = numbers<uint32_t>(value, 'x');
        if (!size || size->size() != 2 || (*size)[0] == 0 || (*size)[1] == 0 ||
            (*size)[0] > max_image_side || (*size)[1] > max_image_side) {
            return complaint("SIMULATED_HEADSET_EYE_SIZE", "WIDTHxHEIGHT, each from 1 to 4096",
                             value);
        }
        settings.eye_width = (*size)[0];
        settings.eye_height = (*size)[1];
    }
    if (const char* value = std::getenv("SIMULATED_HEADSET_HEAD_POSITION")) {
        // Any three finite floats are accepted, with no range limit.
        const auto p = numbers<float>(value, ',');
        if (!p || p->size() != 3) {
            return complaint("SIMULATED_HEADSET_HEAD_POSITION", "three numbers X,Y,Z in metres",
                             value);
        }
        settings.head_pose.position = {(*p)[0], (*p)[1], (*p)[2]};
    }
    if (const char* value = std::getenv("SIMULATED_HEADSET_HEAD_ORIENTATION")) {
        const auto q = numbers<float>(value, ',');
        // A wrong count or unparsable text becomes the all-zero quaternion, whose zero length
        // leads to the same complaint as a zero input.
        const XrQuaternionf quaternion = q && q->size() == 4
                                             ? XrQuaternionf{(*q)[0], (*q)[1], (*q)[2], (*q)[3]}
                                             : XrQuaternionf{};
        const float length = pose::length(quaternion);
        // Written as !(length > 1e-6f) so that a NaN length fails too.
        if (!(length > 1e-6f) || !std::isfinite(length)) {
            return complaint("SIMULATED_HEADSET_HEAD_ORIENTATION", "a non-zero quaternion X,Y,Z,W",
                             value);
        }
        // Dividing by the length stores a unit quaternion: 0,0,0,2 becomes 0,0,0,1.
        settings.head_pose.orientation = {quaternion.x / length, quaternion.y / length,
                                          quaternion.z / length, quaternion.w / length};
    }
    if (const char* value = std::getenv("SIMULATED_HEADSET_PACING")) {
        const std::string_view text = value;
        // Only the exact lowercase words match, so "On" or " on" is refused.
        if (text != "on" && text != "off") {
            return complaint("SIMULATED_HEADSET_PACING", "on or off", value);
        }
        settings.pacing = text == "on";
    }
    if (const char* value = std::getenv("SIMULATED_HEADSET_TRACKING")) {
        const std::string_view text = value;
        if (text != "on" && text != "lost") {
            return complaint("SIMULATED_HEADSET_TRACKING", "on or lost", value);
        }
        settings.tracking = text == "on";
    }
    if (const char* value = std::getenv("SIMULATED_HEADSET_READY_DELAY")) {
        const auto seconds = numbers<double>(value, ',');
        // Splitting at ',' means "1,2" fails the count check rather than being read as 1.
        if (!seconds || seconds->size() != 1 || !((*seconds)[0] >= 0) ||
            (*seconds)[0] > max_ready_delay) {
            return complaint("SIMULATED_HEADSET_READY_DELAY", "seconds from 0 to 3600", value);
        }
        // Seconds become nanoseconds, rounded to the nearest: 1.5 gives 1500000000.
        settings.ready_delay = static_cast<XrDuration>(std::llround((*seconds)[0] * 1e9));
    }
    // An empty value counts as unset and leaves capture_dir as it was.
    if (const char* value = std::getenv("SIMULATED_HEADSET_CAPTURE_DIR"); value && *value) {
        struct stat status {};
        // mkdir makes only the last path component; EEXIST also comes back for an existing file,
        // so that case is settled by the stat check below.
        if (::mkdir(value, 0755) != 0 && errno != EEXIST) {
            return complaint("SIMULATED_HEADSET_CAPTURE_DIR", "a folder that can be created",
                             value);
        }
        // An existing regular file at the path is refused here.
        if (::stat(value, &status) != 0 || !S_ISDIR(status.st_mode)) {
            return complaint("SIMULATED_HEADSET_CAPTURE_DIR", "a folder", value);
        }
        settings.capture_dir = value;
    }
    return std::nullopt;
}

}  // namespace simulated_headset
