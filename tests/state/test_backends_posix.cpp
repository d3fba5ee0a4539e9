/*
 * Supplies the memory and file cases that the portable store tests run on. A wrapper ties a file
 * store to a temporary folder of its own and hands every call on to it, so each call of make
 * starts empty and the files vanish with the object.
 */
#include <filesystem>

#include "state/store_file.hpp"
#include "state/test_backends.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {

// The file store in a temporary folder of its own, removed with the store.
class TemporaryFileStore final : public state::Backend {
public:
    TemporaryFileStore() : inner_(state::make_file_backend(dir_.path() / "VELDRANE" / "Tessarin")) {}
    std::optional<std::string> read(state::Area a, const std::string& n) override { return inner_->read(a, n); }
    void write(state::Area a, const std::string& n, const std::string& t) override { inner_->write(a, n, t); }
    void erase(state::Area a, const std::string& n) override { inner_->erase(a, n); }
    std::vector<std::string> names(state::Area a) override { return inner_->names(a); }
    // The batch calls read_all and apply are forwarded as well; otherwise the base class's general
    // versions would run and the file store's own would go untested.
    std::vector<std::pair<std::string, std::optional<std::string>>> read_all(state::Area a) override {
        return inner_->read_all(a);
    }
    void apply(state::Area a, const std::vector<state::Change>& changes) override { inner_->apply(a, changes); }
    std::unique_ptr<void, void (*)(void*)> lock() override { return inner_->lock(); }

private:
    TempDir dir_;  // declared first: removed after the store is gone
    std::unique_ptr<state::Backend> inner_;
};

}  // namespace

std::vector<StoreBackendCase> store_backends() {
    return {
        {"memory", [] { return state::make_memory_backend(); }},
        {"files", [] { return std::make_unique<TemporaryFileStore>(); }},
    };
}

}  // namespace orvalis::test
