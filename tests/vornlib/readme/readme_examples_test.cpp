// The example texts that vornlib/README.md shows a Vorn's author. Every Markdown table column whose
// header is a protocol type's name as code (`Command`) holds, in each cell, either one example of
// that type as code or no code at all. Each example must read as its type and be written back
// byte for byte, and together they must show every kind of command, response and event that the
// types declare. The ray example must be cast along the window's view of the views example, and the
// list of key names must be the protocol's own, in its order.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

namespace {

using vornlib::codec::Field;
using vornlib::codec::Kind;
using vornlib::codec::Shape;
using vornlib::codec::shape_of;

// Kinds, read off the declared shapes.

const Field* first_enumeration(const Field* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (fields[i].shape->kind == Kind::enumeration) {
            return &fields[i];
        }
    }
    return nullptr;
}

/// The variant of the type's outermost enumeration (for a record, the enumeration among its
/// fields), followed by that of an enumeration directly inside the variant if there is one:
/// "EntityCreate" for a command, "Window.Resized" for an event, "" for a type without variants.
std::string kind_of(const Shape& shape, const void* object, int levels = 2) {
    if (shape.kind == Kind::record) {
        const Field* field = first_enumeration(shape.fields, shape.field_count);
        return field ? kind_of(*field->shape, field->address(const_cast<void*>(object)), levels)
                     : "";
    }
    if (shape.kind != Kind::enumeration) {
        return "";
    }
    const vornlib::codec::Variant& variant = shape.variants[shape.count(object)];
    std::string kind(variant.name);
    const Field* inner =
        levels > 1 ? first_enumeration(shape.fields + variant.first_field, variant.field_count)
                   : nullptr;
    if (inner) {
        void* alternative = const_cast<void*>(shape.access(object));
        kind += "." + kind_of(*inner->shape, inner->address(alternative), levels - 1);
    }
    return kind;
}

/// Every kind that `kind_of` can give for the type.
std::set<std::string> kinds_of(const Shape& shape, int levels = 2) {
    if (shape.kind == Kind::record) {
        const Field* field = first_enumeration(shape.fields, shape.field_count);
        return field ? kinds_of(*field->shape, levels) : std::set<std::string>{""};
    }
    if (shape.kind != Kind::enumeration) {
        return {""};
    }
    std::set<std::string> kinds;
    for (std::size_t v = 0; v < shape.variant_count; ++v) {
        const vornlib::codec::Variant& variant = shape.variants[v];
        const Field* inner =
            levels > 1 ? first_enumeration(shape.fields + variant.first_field, variant.field_count)
                       : nullptr;
        if (!inner) {
            kinds.emplace(variant.name);
            continue;
        }
        for (const std::string& kind : kinds_of(*inner->shape, levels - 1)) {
            kinds.insert(std::string(variant.name) + "." + kind);
        }
    }
    return kinds;
}

// The types the README may show.

struct Reading {
    std::optional<std::string> error;
    std::string written;
    std::string kind;
};

/// Reads `text` as a `T` and writes the value back. The text is read as the host reads a command,
/// as an optional value, which must be present; reading a bare `Command` trips a false
/// maybe-uninitialized warning of g++ 12.
template <typename T>
Reading read_and_write(std::string_view text) {
    const vornlib::codec::Result<std::optional<T>> value =
        vornlib::codec::from_str<std::optional<T>>(text);
    if (!value) {
        return {value.error().display(), "", ""};
    }
    if (!*value) {
        return {"null is no example", "", ""};
    }
    const T& read = **value;
    const vornlib::codec::Result<std::string> written = vornlib::codec::to_string(read);
    return {std::nullopt, written ? *written : "<" + written.error().display() + ">",
            kind_of(shape_of<T>, &read)};
}

struct ProtocolType {
    std::string_view name;
    Reading (*read)(std::string_view text);
    std::set<std::string> kinds;
};

std::set<std::string> without(std::set<std::string> kinds, const std::string& kind) {
    kinds.erase(kind);
    return kinds;
}

const std::vector<ProtocolType>& protocol_types() {
    static const std::vector<ProtocolType> types{
        {"Command", &read_and_write<vornlib::Command>, kinds_of(shape_of<vornlib::Command>)},
        // The host never answers Exit.
        {"CommandResponse", &read_and_write<vornlib::CommandResponse>,
         without(kinds_of(shape_of<vornlib::CommandResponse>), "Exit")},
        {"Event", &read_and_write<vornlib::event::Event>,
         kinds_of(shape_of<vornlib::event::Event>)},
        {"IO", &read_and_write<vornlib::IO>, kinds_of(shape_of<vornlib::IO>)},
        {"Duration", &read_and_write<vornlib::Duration>, kinds_of(shape_of<vornlib::Duration>)},
    };
    return types;
}

const ProtocolType* find_type(std::string_view name) {
    for (const ProtocolType& type : protocol_types()) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

// The README's tables.

struct Example {
    const ProtocolType* type;
    std::string text;
    int line;
    /// Examples in one table row share it.
    int row;
};

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return "";
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

/// The cells of a table row, with `\|` standing for a `|` inside a cell.
std::vector<std::string> cells_of(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell.push_back('|');
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell.push_back(line[i]);
        }
    }
    if (!trimmed(cell).empty()) {
        cells.push_back(trimmed(cell));  // a row need not end with `|`
    }
    return cells;
}

/// The code of a cell that is one code span and nothing else.
std::optional<std::string> code_of(const std::string& cell) {
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' &&
        cell.find('`', 1) == cell.size() - 1) {
        return cell.substr(1, cell.size() - 2);
    }
    return std::nullopt;
}

/// The examples of `markdown`; a cell or a header that breaks the rules is a test failure.
std::vector<Example> examples_in(const std::string& markdown) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < markdown.size();) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string::npos) {
            end = markdown.size();
        }
        lines.push_back(markdown.substr(start, end - start));
        start = end + 1;
    }
    std::vector<Example> examples;
    bool in_fence = false;
    int row = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]).starts_with("```")) {
            in_fence = !in_fence;
        }
        if (in_fence || !lines[i].starts_with('|')) {
            continue;
        }
        // A table: its header, the delimiter row, then the rows up to the first other line.
        std::vector<const ProtocolType*> columns;
        for (const std::string& header : cells_of(lines[i])) {
            const std::optional<std::string> name = code_of(header);
            const ProtocolType* type = name ? find_type(*name) : nullptr;
            if (name && !type) {
                ADD_FAILURE() << "line " << i + 1 << ": no protocol type is called " << *name;
            }
            columns.push_back(type);
        }
        for (i += 2; i < lines.size() && lines[i].starts_with('|'); ++i) {
            ++row;
            const std::vector<std::string> cells = cells_of(lines[i]);
            for (std::size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
                if (!columns[c] || cells[c].find('`') == std::string::npos) {
                    continue;
                }
                if (const std::optional<std::string> text = code_of(cells[c])) {
                    examples.push_back({columns[c], *text, static_cast<int>(i + 1), row});
                } else {
                    ADD_FAILURE() << "line " << i + 1 << ": a cell of the column "
                                  << columns[c]->name
                                  << " holds one example as code, or no code: " << cells[c];
                }
            }
        }
        --i;  // the line after the table is looked at again
    }
    return examples;
}

std::string readme() {
    std::ifstream file(VORNLIB_README, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot open " << VORNLIB_README;
        return {};
    }
    return std::string{std::istreambuf_iterator<char>(file), {}};
}

std::vector<Example> readme_examples() {
    return examples_in(readme());
}

/// The one example of `T` whose kind is `kind`, read.
template <typename T>
std::optional<T> the_example(std::string_view type, const std::string& kind) {
    std::optional<T> found;
    for (const Example& example : readme_examples()) {
        if (example.type->name != type) {
            continue;
        }
        const auto value = vornlib::codec::from_str<std::optional<T>>(example.text);
        if (value.ok() && *value && kind_of(shape_of<T>, &**value) == kind) {
            EXPECT_FALSE(found) << "more than one example of " << type << " " << kind;
            found = **value;
        }
    }
    EXPECT_TRUE(found) << "no example of " << type << " " << kind;
    return found;
}

TEST(ReadmeExamples, ReadAsTheirTypeAndAreWrittenBackAsTheyStand) {
    const std::vector<Example> examples = readme_examples();
    ASSERT_FALSE(examples.empty());
    for (const Example& example : examples) {
        SCOPED_TRACE("README line " + std::to_string(example.line) + ", " +
                     std::string(example.type->name) + " " + example.text);
        const Reading reading = example.type->read(example.text);
        ASSERT_FALSE(reading.error) << *reading.error;
        EXPECT_EQ(reading.written, example.text);
    }
}

TEST(ReadmeExamples, ShowEveryKindOfCommandResponseAndEvent) {
    std::map<std::string_view, std::set<std::string>> shown;
    for (const Example& example : readme_examples()) {
        const Reading reading = example.type->read(example.text);
        if (!reading.error) {
            shown[example.type->name].insert(reading.kind);
        }
    }
    for (const ProtocolType& type : protocol_types()) {
        std::set<std::string> missing;
        for (const std::string& kind : type.kinds) {
            if (!shown[type.name].contains(kind)) {
                missing.insert(kind);
            }
        }
        std::string list;
        for (const std::string& kind : missing) {
            list += " " + (kind.empty() ? "(any)" : kind);
        }
        EXPECT_TRUE(missing.empty()) << "no example of " << type.name << ":" << list;
    }
}

TEST(ReadmeExamples, AnswerEachCommandInItsRowWithItsIdAndName) {
    const std::vector<Example> examples = readme_examples();
    std::map<int, const Example*> commands;
    std::map<int, const Example*> responses;
    for (const Example& example : examples) {
        if (example.type->name == "Command") {
            commands[example.row] = &example;
        } else if (example.type->name == "CommandResponse") {
            responses[example.row] = &example;
        }
    }
    for (const auto& [row, response_example] : responses) {
        SCOPED_TRACE("README line " + std::to_string(response_example->line));
        ASSERT_TRUE(commands.contains(row)) << "a response without its command";
        const auto command =
            vornlib::codec::from_str<std::optional<vornlib::Command>>(commands[row]->text);
        const auto response = vornlib::codec::from_str<std::optional<vornlib::CommandResponse>>(
            response_example->text);
        ASSERT_TRUE(command.ok() && *command && response.ok() && *response);
        EXPECT_EQ((*response)->command_id, (*command)->id);
        EXPECT_EQ(kind_of(shape_of<vornlib::CommandResponse>, &**response),
                  kind_of(shape_of<vornlib::Command>, &**command));
    }
}

TEST(ReadmeExamples, CastTheRayAlongTheWindowsViewOfTheViewExample) {
    const auto views =
        the_example<vornlib::CommandResponse>("CommandResponse", "GetViewOrientation");
    const auto ray = the_example<vornlib::Command>("Command", "RayTrace");
    const auto hit = the_example<vornlib::CommandResponse>("CommandResponse", "RayTrace");
    ASSERT_TRUE(views && ray && hit);
    const auto& media =
        std::get<vornlib::CommandResponseKind::GetViewOrientation>(views->kind.value)
            .views_per_medium;
    ASSERT_FALSE(media.empty());
    ASSERT_TRUE(media.back() && !media.back()->empty()) << "the window's view is shown";
    // The pose takes view space into the scene: the view stands at its fourth column and looks
    // along its third column negated.
    const auto& pose = media.back()->front().pose.columns;
    const auto& cast = std::get<vornlib::CommandKind::RayTrace>(ray->kind.value);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cast.origin[i], pose[3][i]) << i;
        EXPECT_EQ(cast.direction[i], -pose[2][i]) << i;
    }
    const auto& answer = std::get<vornlib::CommandResponseKind::RayTrace>(hit->kind.value);
    ASSERT_TRUE(answer.closest_intersection);
    const vornlib::Intersection& at = *answer.closest_intersection;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at.position[i], cast.origin[i] + cast.direction[i] * at.distance_from_origin)
            << i;
    }
}

/// The words of the first code block after the line `heading`.
std::vector<std::string> words_of_block_after(const std::string& markdown,
                                              const std::string& heading) {
    const std::size_t at = markdown.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no heading " << heading;
        return {};
    }
    const std::size_t open = markdown.find("\n```", at);
    const std::size_t start = markdown.find('\n', open + 1);
    const std::size_t close = markdown.find("\n```", start);
    if (open == std::string::npos || start == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "no code block after " << heading;
        return {};
    }
    std::vector<std::string> words;
    std::istringstream block(markdown.substr(start, close - start));
    for (std::string word; block >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST(ReadmeKeyNames, AreThoseOfTheProtocolInItsOrder) {
    const Shape& keys = shape_of<vornlib::event::VirtualKeyCode>;
    std::vector<std::string> declared;
    for (std::size_t v = 0; v < keys.variant_count; ++v) {
        declared.emplace_back(keys.variants[v].name);
    }
    EXPECT_EQ(words_of_block_after(readme(), "### Key names"), declared);
}

}  // namespace
