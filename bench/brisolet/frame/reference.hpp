#pragma once

// A minimal Vulkan program that does the GPU work of one empty-scene frame: for each view the
// renderer's render pass (same attachments, formats and clears) stepped through its four subpasses
// without draws, submitted, and the window's image presented.

#include <cstdint>

namespace bench_frame {

/// Milliseconds per frame for two offscreen eyes of `eye_width` by `eye_height` and a window of
/// `window_width` by `window_height`.
double reference_frame_ms(std::uint32_t eye_width, std::uint32_t eye_height, int window_width,
                          int window_height);

}  // namespace bench_frame
