// Raises one stored counter N times, as a separate process would.
//   orvalis-state-hammer KEY N
#include <cstdlib>
#include <iostream>
#include <string>

#include "state/state.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string key = argv[1];
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) orvalis::state::increment(key);
    return 0;
}
