// Raises one stored whole number N times, as another running copy of the
// program would (started by the registry tests).
//   store_win_counter KEY N
#include <cstdlib>
#include <string>

#include "state/state.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string key = argv[1];
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) orvalis::state::increment(key);
    return 0;
}
