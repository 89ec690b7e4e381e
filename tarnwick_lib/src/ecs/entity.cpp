/*
 * Hands out entity indices in creation order, each with the first generation, and stops the
 * program once every 32-bit index has been used.
 */
#include "tarnwick_lib/ecs/entity.hpp"

#include <limits>

#include "fatal/stop.hpp"

namespace tarnwick_lib::ecs {

Entity Entities::create() {
    if (count_ > std::numeric_limits<std::uint32_t>::max()) {
        fatal::stop("The world has run out of entity indices.");
    }
    const auto index = static_cast<std::uint32_t>(count_++);
    return Entity{index, first_generation};
}

}  // namespace tarnwick_lib::ecs
