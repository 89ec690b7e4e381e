/*
 * Parses a SPIR-V word stream into maps and lists that the tests query by id. The constructor
 * checks the five-word header, then walks instructions by the word count in the high 16 bits of
 * each first word, and hands each opcode and its operands to read, which files capabilities, entry
 * points, execution modes, names, decorations, type declarations and non-function variables. Type
 * declarations are kept by result id with the opcode in place of the id, and type_name and the
 * lookups read them by operand position. Variables resolve their pointer type while parsing, so
 * that pointer type must already be declared when the variable is read.
 */
#pragma once

// A small reader of SPIR-V modules for the tests: the header, entry points, capabilities,
// execution modes, names, decorations, types and global variables, enough to compare what a
// program declares with what the host expects of it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brisolet::test_support::spirv {

// The first header word of every module; a stream that starts otherwise is rejected.
inline constexpr uint32_t MAGIC = 0x07230203;

namespace op {
// Opcodes that read files; every other opcode is skipped.
inline constexpr uint32_t Name = 5, MemberName = 6, EntryPoint = 15, ExecutionMode = 16,
                          Capability = 17, TypeBool = 20, TypeInt = 21, TypeFloat = 22,
                          TypeVector = 23, TypeMatrix = 24, TypeImage = 25, TypeSampler = 26,
                          TypeArray = 28, TypeRuntimeArray = 29, TypeStruct = 30, TypePointer = 32,
                          Variable = 59, Decorate = 71, MemberDecorate = 72;
}
namespace decoration {
inline constexpr uint32_t RelaxedPrecision = 0, Block = 2, ColMajor = 5, MatrixStride = 7,
                          BuiltIn = 11, NoPerspective = 13, Flat = 14, Centroid = 16, Sample = 17,
                          Location = 30, Binding = 33, DescriptorSet = 34, Offset = 35,
                          InputAttachmentIndex = 43;
}
namespace storage {
inline constexpr uint32_t UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, PushConstant = 9;
}
namespace model {
inline constexpr uint32_t Vertex = 0, Fragment = 4;
}
inline constexpr uint32_t EXECUTION_MODE_ORIGIN_UPPER_LEFT = 7;
inline constexpr uint32_t CAPABILITY_INPUT_ATTACHMENT = 40;
inline constexpr uint32_t DIM_2D = 1, DIM_SUBPASS_DATA = 6;

// One OpEntryPoint: its execution model, the id of its function and its literal name; the
// interface ids after the name are not kept.
struct EntryPoint {
    uint32_t execution_model = 0;
    uint32_t function = 0;
    std::string name;
};

struct Variable {
    uint32_t id = 0;
    uint32_t storage_class = 0;
    /// The type the variable's pointer points to.
    uint32_t type = 0;
};

using Decorations = std::map<uint32_t, std::vector<uint32_t>>;  // decoration → literals

class Module {
  public:
    // For example, the word 0x0004003B has count 4 and opcode 59 (Variable), so three operands go
    // to read and parsing resumes four words on. A zero count would never advance and an overlong
    // one would read past the end, so both throw.
    explicit Module(std::span<const uint32_t> words) {
        if (words.size() < 5 || words[0] != MAGIC) {
            throw std::runtime_error("not a SPIR-V module");
        }
        // Only the version is kept from the header; the generator, id bound and schema words are
        // skipped.
        version = words[1];
        for (std::size_t at = 5; at < words.size();) {
            const uint32_t count = words[at] >> 16;
            const uint32_t opcode = words[at] & 0xffff;
            if (count == 0 || at + count > words.size()) {
                throw std::runtime_error("truncated SPIR-V instruction");
            }
            read(opcode, words.subspan(at + 1, count - 1));
            at += count;
        }
    }

    uint32_t version = 0;
    std::vector<uint32_t> capabilities;
    std::vector<EntryPoint> entry_points;
    // Only the mode number of each OpExecutionMode is kept, not its literal operands.
    std::map<uint32_t, std::vector<uint32_t>> execution_modes;  // function → modes
    std::map<uint32_t, std::string> names;
    // Keyed by (struct type id, member index).
    std::map<std::pair<uint32_t, uint32_t>, std::string> member_names;
    // When one id repeats a decoration, only the literals of the last one are kept.
    std::map<uint32_t, Decorations> decorations;
    std::map<std::pair<uint32_t, uint32_t>, Decorations> member_decorations;
    /// Type declarations: id → opcode followed by the operands after the result id.
    std::map<uint32_t, std::vector<uint32_t>> types;
    // Module-scope variables only, in declaration order.
    std::vector<Variable> variables;

    // Returns the decoration's first literal, or 0 when it has none, as with Block or ColMajor;
    // for those, has_value and not the value tells whether the decoration is present.
    std::optional<uint32_t> decoration(uint32_t id, uint32_t which) const {
        const auto found = decorations.find(id);
        if (found == decorations.end())
            return std::nullopt;
        const auto d = found->second.find(which);
        if (d == found->second.end())
            return std::nullopt;
        return d->second.empty() ? 0 : d->second[0];
    }
    bool has_decoration(uint32_t id, uint32_t which) const {
        return decoration(id, which).has_value();
    }
    // The same rule as decoration, for a member of a struct type.
    std::optional<uint32_t> member_decoration(uint32_t id, uint32_t member, uint32_t which) const {
        const auto found = member_decorations.find({id, member});
        if (found == member_decorations.end())
            return std::nullopt;
        const auto d = found->second.find(which);
        if (d == found->second.end())
            return std::nullopt;
        return d->second.empty() ? 0 : d->second[0];
    }
    // An empty string for ids without an OpName.
    std::string name(uint32_t id) const {
        const auto found = names.find(id);
        return found == names.end() ? std::string{} : found->second;
    }
    // Throws std::out_of_range for an id with no recorded type declaration.
    const std::vector<uint32_t>& type(uint32_t id) const { return types.at(id); }

    /// A readable name of a type: "float", "uint", "vec3", "mat4", "texture2D", "sampler",
    /// "subpassInput", a struct's own name, "array" for any array, "other" for the rest.
    std::string type_name(uint32_t id) const {
        const std::vector<uint32_t>& t = type(id);
        switch (t[0]) {
            case op::TypeBool:
                return "bool";
            case op::TypeFloat:
                return t[1] == 32 ? "float" : "float" + std::to_string(t[1]);
            case op::TypeInt:
                // t[1] is the width and t[2] the signedness: a signed 32-bit integer is int, and
                // an unsigned 16-bit one is uint16.
                return std::string(t[2] ? "int" : "uint") +
                       (t[1] == 32 ? "" : std::to_string(t[1]));
            case op::TypeVector: {
                const std::string component = type_name(t[1]);
                // Non-float vectors are prefixed with the first letter of their component's name:
                // uint gives uvec3 and int gives ivec2.
                const std::string prefix = component == "float" ? "" : component.substr(0, 1);
                return prefix + "vec" + std::to_string(t[2]);
            }
            case op::TypeMatrix: {
                const std::vector<uint32_t>& column = type(t[1]);
                // t[1] is the column type and t[2] the column count; only square matrices get a
                // name, so 4 columns of vec4 give mat4 and 3 columns of vec4 give other.
                return column[2] == t[2] ? "mat" + std::to_string(t[2]) : "other";
            }
            case op::TypeImage: {
                // Operands after the id: sampled type, dim, depth, arrayed, multisampled, sampled.
                // Only non-arrayed, single-sample, float-sampled images get a name, and texture2D
                // also needs sampled = 1, an image used with a sampler.
                const bool float_sampled = type(t[1])[0] == op::TypeFloat;
                if (!float_sampled)
                    return "other";
                if (t[2] == DIM_SUBPASS_DATA && t[4] == 0 && t[5] == 0)
                    return "subpassInput";
                if (t[2] == DIM_2D && t[4] == 0 && t[5] == 0 && t[6] == 1)
                    return "texture2D";
                return "other";
            }
            case op::TypeSampler:
                return "sampler";
            case op::TypeStruct:
                // Struct types take their OpName, which is empty when they have none.
                return name(id);
            case op::TypeArray:
            case op::TypeRuntimeArray:
                return "array";
            default:
                return "other";
        }
    }

  private:
    // Reads a nul-terminated string packed four bytes per word, lowest byte first, and sets words
    // to the number of words used, including the one holding the terminator; "main" fills one word
    // and its terminator a second, so words is 2.
    static std::string literal_string(std::span<const uint32_t> operands, std::size_t& words) {
        std::string text;
        for (words = 0; words < operands.size(); ++words) {
            for (int byte = 0; byte < 4; ++byte) {
                const char c = static_cast<char>((operands[words] >> (8 * byte)) & 0xff);
                if (c == '\0') {
                    ++words;
                    return text;
                }
                text.push_back(c);
            }
        }
        throw std::runtime_error("unterminated SPIR-V string");
    }

    // o holds the operands after the opcode word; for the opcodes handled here, o[0] is the target
    // or result id.
    void read(uint32_t opcode, std::span<const uint32_t> o) {
        std::size_t used = 0;
        switch (opcode) {
            case op::Capability:
                capabilities.push_back(o[0]);
                break;
            case op::EntryPoint:
                entry_points.push_back({o[0], o[1], literal_string(o.subspan(2), used)});
                break;
            case op::ExecutionMode:
                execution_modes[o[0]].push_back(o[1]);
                break;
            case op::Name:
                names[o[0]] = literal_string(o.subspan(1), used);
                break;
            case op::MemberName:
                member_names[{o[0], o[1]}] = literal_string(o.subspan(2), used);
                break;
            case op::Decorate:
                // Operands: target id, decoration, then its literals, which may be none.
                decorations[o[0]][o[1]] = std::vector<uint32_t>(o.begin() + 2, o.end());
                break;
            case op::MemberDecorate:
                member_decorations[{o[0], o[1]}][o[2]] =
                    std::vector<uint32_t>(o.begin() + 3, o.end());
                break;
            case op::TypeBool:
            case op::TypeInt:
            case op::TypeFloat:
            case op::TypeVector:
            case op::TypeMatrix:
            case op::TypeImage:
            case op::TypeSampler:
            case op::TypeArray:
            case op::TypeRuntimeArray:
            case op::TypeStruct:
            case op::TypePointer: {
                // The opcode comes first, then the operands after the result id, so index i of the
                // stored vector is the i-th operand.
                std::vector<uint32_t> declaration{opcode};
                declaration.insert(declaration.end(), o.begin() + 1, o.end());
                types[o[0]] = std::move(declaration);
                break;
            }
            case op::Variable: {
                // Only module-scope variables matter here; function-local ones are skipped.
                if (o[2] != 7 /* Function */) {
                    // A variable's result type is a pointer, stored as {TypePointer, storage
                    // class, pointee}, so pointer[2] is the pointee; types.at throws if that
                    // pointer was not declared earlier.
                    const std::vector<uint32_t>& pointer = types.at(o[0]);
                    // The operands are result type, result id and storage class.
                    variables.push_back({o[1], o[2], pointer[2]});
                }
                break;
            }
            default:
                break;
        }
    }
};

}  // namespace brisolet::test_support::spirv
