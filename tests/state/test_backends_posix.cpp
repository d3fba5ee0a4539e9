#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "state/store_file.hpp"
#include "state/test_backends.hpp"

namespace orvalis::test {

std::vector<StoreBackendCase> store_backends() {
    return {
        {"memory", [] { return state::make_memory_backend(); }},
        {"files",
         [] {
             static std::atomic<int> n{0};
             const auto dir = std::filesystem::temp_directory_path() /
                              ("orvalis-store-" + std::to_string(getpid()) + "-" + std::to_string(n++));
             std::filesystem::remove_all(dir);
             return state::make_file_backend(dir / "VELDRANE" / "Tessarin");
         }},
    };
}

}  // namespace orvalis::test
