// Raises one counter N times, as another running copy of the program would.
//   orvalis-state-hammer state KEY N       — a stored whole number
//   orvalis-state-hammer telemetry NAME N  — a usage counter of the telemetry record
#include <cstdlib>
#include <string>

#include "state/state.hpp"
#include "telemetry/telemetry.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string kind = argv[1], key = argv[2];
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
        if (kind == "telemetry") {
            orvalis::telemetry::increment_counter(key);
        } else {
            orvalis::state::increment(key);
        }
    }
    return 0;
}
