#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick_lib/tarnwick.hpp"

int main(int argc, char** argv) {
    // Progress lines reach a pipe or file as they happen, not when the program ends (a killed
    // program would lose them), and stay in order with what Vorns write to descriptor 1.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    const std::vector<std::string> vorn_paths(argv + 1, argv + argc);
    // None when the user quit while the headset was not ready yet: no Vorn is loaded then.
    std::unique_ptr<tarnwick_lib::Tarnwick> host = tarnwick_lib::Tarnwick::new_();
    if (host != nullptr) {
        host->load_vorns(vorn_paths);
        host->start_clock();
        while (host->run_frame() == tarnwick_lib::FrameOutcome::Continue) {
        }
    }
    // Quit: the renderer, the scene and the Vorns are released before the program ends.
    host.reset();
    return 0;
}
