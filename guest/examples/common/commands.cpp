/*
 * Queues commands for a host that answers one at a time. Each push stores a name, a content writer
 * and an optional answer handler; next() moves the front entry into sent_ and writes it as
 * numbered JSON, and answer() checks the reply against that number and name before passing its
 * content to the handler. Content writers read entities and numbers through references, so an id
 * that an earlier answer fills in is written when the command is sent rather than when it was
 * queued. then() chains a callback after whatever was queued or sent last.
 */
#include "commands.hpp"

#include <utility>

#include "json_writer.hpp"

namespace example {

namespace {

void append_id(std::string& out, std::uint64_t id) {
    out += std::to_string(id);
}

/// The content `{"entity":<entity>,"<key>":<id>}`, written with the numbers known when it is sent.
Commands::Content entity_and(const Entity& entity, const char* key, const std::uint64_t& id) {
    // The entity and the number must stay alive until this command has been sent.
    return [&entity, key, &id](std::string& out) {
        out += "{\"entity\":";
        append_id(out, entity.id);
        out += ",\"";
        out += key;
        out += "\":";
        append_id(out, id);
        out += '}';
    };
}

/// The content `{"entity":<entity>,"<key>":null}`, which removes what `key` names.
Commands::Content entity_without(const Entity& entity, const char* key) {
    return [&entity, key](std::string& out) {
        out += "{\"entity\":";
        append_id(out, entity.id);
        out += ",\"";
        out += key;
        out += "\":null}";
    };
}

/// The entity or model number under `key`; 0 when there is none.
std::uint64_t id_in(const json::Value& content, std::string_view key) {
    const json::Value* value = content.find(key);
    // A missing key gives 0; the value's kind is not checked here.
    return value != nullptr ? value->unsigned_integer() : 0;
}

}  // namespace

void Commands::push(const char* name, Content content, Answer answer) {
    queue_.push_back({name, std::move(content), std::move(answer)});
}

void Commands::then(std::function<void()> done) {
    // Attaches to the last queued command, or else to the one awaiting its answer; with nothing
    // pending, done runs at once.
    Pending* last = !queue_.empty() ? &queue_.back() : sent_ ? &*sent_ : nullptr;
    if (last == nullptr) {
        done();
        return;
    }
    // The previous handler still runs first, so chained then() calls run in the order they were
    // made.
    last->answer = [earlier = std::move(last->answer),
                    done = std::move(done)](const json::Value& content) {
        if (earlier) {
            earlier(content);
        }
        done();
    };
}

void Commands::get_root(Entity& root) {
    push("EntityRootGet", {},
         [&root](const json::Value& content) { root.id = id_in(content, "root_entity"); });
}

void Commands::create_model(const char* base64, Model& model) {
    push(
        "ModelCreate",
        [base64](std::string& out) {
            out += "{\"data\":\"";
            out += base64;
            out += "\"}";
        },
        [&model](const json::Value& content) { model.handle = id_in(content, "model"); });
}

void Commands::create_entity(Entity& entity) {
    push("EntityCreate", {},
         [&entity](const json::Value& content) { entity.id = id_in(content, "entity"); });
}

void Commands::set_parent(const Entity& entity, const Entity& parent) {
    push("EntityParentSet", entity_and(entity, "parent_entity", parent.id));
}

void Commands::remove_parent(const Entity& entity) {
    push("EntityParentSet", entity_without(entity, "parent_entity"));
}

void Commands::set_model(const Entity& entity, const Model& model) {
    push("EntityModelSet", entity_and(entity, "model", model.handle));
}

void Commands::remove_model(const Entity& entity) {
    push("EntityModelSet", entity_without(entity, "model"));
}

void Commands::set_transform(const Entity& entity, const Mat4& transform) {
    push("EntityTransformSet", [&entity, transform](std::string& out) {
        out += "{\"entity\":";
        append_id(out, entity.id);
        out += ",\"transform\":";
        json::append_mat4(out, transform);
        out += '}';
    });
}

void Commands::get_views(std::function<void(const json::Value&)> views) {
    push(
        "GetViewOrientation", [](std::string& out) { out += "{}"; },
        [views = std::move(views)](const json::Value& content) {
            // A shared empty value, so the callback still receives something when the field is
            // missing.
            static const json::Value none;
            const json::Value* media = content.find("views_per_medium");
            views(media != nullptr ? *media : none);
        });
}

void Commands::ray_trace(Vec3 origin, Vec3 direction, std::function<void(const json::Value&)> hit) {
    push(
        "RayTrace",
        [origin, direction](std::string& out) {
            out += "{\"origin\":";
            json::append_vec3(out, origin);
            out += ",\"direction\":";
            json::append_vec3(out, direction);
            out += '}';
        },
        [hit = std::move(hit)](const json::Value& content) {
            static const json::Value none;
            const json::Value* closest = content.find("closest_intersection");
            hit(closest != nullptr ? *closest : none);
        });
}

std::string_view Commands::next() {
    if (queue_.empty()) {
        // With nothing queued, sent_ is cleared and "null" is sent, so any later answer() returns
        // false.
        sent_.reset();
        return "null";
    }
    sent_ = std::move(queue_.front());
    queue_.pop_front();
    // Numbers start at 1 and rise by one for each command sent, so the third command goes out as
    // {"id":3,...}.
    ++sent_id_;

    text_.clear();
    text_ += "{\"id\":";
    append_id(text_, sent_id_);
    text_ += ",\"kind\":";
    // A command without content is written as its bare name, {"id":1,"kind":"EntityRootGet"}; with
    // content the name becomes a key,
    // {"id":4,"kind":{"EntityParentSet":{"entity":5,"parent_entity":1}}}.
    if (sent_->content) {
        text_ += "{\"";
        text_ += sent_->name;
        text_ += "\":";
        sent_->content(text_);
        text_ += '}';
    } else {
        text_ += '"';
        text_ += sent_->name;
        text_ += '"';
    }
    text_ += '}';
    // The view points into text_ and holds only until the next call.
    return text_;
}

bool Commands::answer(std::string_view text) {
    if (!sent_) {
        return false;
    }
    Pending sent = std::move(*sent_);
    // Clearing sent_ first means a second answer to the same command returns false.
    sent_.reset();

    if (!sent.answer) {
        // Nothing to read: the host answers every command before it asks for the next one, so
        // checking the identifier that opens the answer is enough.
        std::string prefix = "[{\"command_id\":";
        append_id(prefix, sent_id_);
        prefix += ',';
        return text.substr(0, prefix.size()) == prefix;
    }
    const std::optional<json::Value> arguments = json::parse(text);
    // The reply must be an array whose first element has command_id and kind; kind must name the
    // sent command and hold an object.
    const json::Value* response = arguments ? arguments->at(0) : nullptr;
    const json::Value* id = response != nullptr ? response->find("command_id") : nullptr;
    const json::Value* kind = response != nullptr ? response->find("kind") : nullptr;
    // The id is compared as a double, as the parsed number is read.
    if (id == nullptr || kind == nullptr || id->number() != static_cast<double>(sent_id_)) {
        return false;
    }
    const auto [name, content] = kind->variant();
    if (name != sent.name || content == nullptr || content->kind() != json::Value::Kind::Object) {
        return false;
    }
    sent.answer(*content);
    return true;
}

}  // namespace example
