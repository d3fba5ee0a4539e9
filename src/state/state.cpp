#include "state/state.hpp"

#include <cstdlib>

#include "common/diagnostics.hpp"

namespace orvalis::state {
namespace {

class MemoryBackend : public Backend {
public:
    std::optional<std::string> read(Area area, const std::string& name) override {
        const Json& values = of(area);
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->get<std::string>();
    }
    void write(Area area, const std::string& name, const std::string& text) override { of(area)[name] = text; }
    void erase(Area area, const std::string& name) override { of(area).erase(name); }
    std::vector<std::string> names(Area area) override {
        std::vector<std::string> out;
        for (const auto& [name, value] : of(area).items()) out.push_back(name);
        return out;
    }
    std::unique_ptr<void, void (*)(void*)> lock() override { return {nullptr, [](void*) {}}; }

private:
    Json& of(Area area) { return area == Area::Shared ? shared_ : product_; }
    Json product_ = Json::object();
    Json shared_ = Json::object();
};

std::unique_ptr<Backend> default_backend_for_this_system() {
    if (const char* kind = std::getenv("ORVALIS_STATE"); kind && std::string(kind) == "memory")
        return make_memory_backend();
    return make_system_backend();
}

std::mutex g_backend_mutex;
std::shared_ptr<Backend> g_backend;
std::recursive_mutex g_store_mutex;
thread_local int t_depth = 0;

Json get_in(Area area, const std::string& key, const Json& default_value) {
    const Transaction tx;
    const auto text = backend().read(area, key);
    if (!text) return default_value;
    auto value = common::parse_json(*text);
    return value ? std::move(*value) : default_value;
}

void set_in(Area area, const std::string& key, const Json& value) {
    const Transaction tx;
    try {
        backend().write(area, key, common::json_store_text(value));
    } catch (const std::exception& e) {
        common::diag("STATE", std::string("Не удалось записать ") + (area == Area::Shared ? "shared " : "") +
                                  std::string(key) + ": " + e.what());
    }
}

// A snapshot member: an object, or anything "empty" (absent, null, {}, [], "", 0, false).
Json member_of(const Json& blob, const char* name) {
    const auto it = blob.find(name);
    if (it == blob.end() || !common::json_truth(*it)) return Json::object();
    if (!it->is_object()) throw StoreError(std::string("в резервной копии поле «") + name + "» не является объектом");
    return *it;
}


}  // namespace

Backend& backend() {
    std::lock_guard lock(g_backend_mutex);
    if (!g_backend) g_backend = default_backend_for_this_system();
    return *g_backend;
}

void use_backend(std::shared_ptr<Backend> b) {
    std::lock_guard store(g_store_mutex);
    std::lock_guard lock(g_backend_mutex);
    g_backend = std::move(b);
}

std::unique_ptr<Backend> make_memory_backend() { return std::make_unique<MemoryBackend>(); }

std::unique_ptr<Backend> make_default_backend() { return default_backend_for_this_system(); }

Transaction::Transaction() : thread_lock_(g_store_mutex), process_lock_(nullptr, [](void*) {}) {
    if (t_depth++ == 0) process_lock_ = backend().lock();
}

Transaction::~Transaction() {
    process_lock_.reset();
    --t_depth;
}

Json get(const std::string& key, const Json& default_value) { return get_in(Area::Product, key, default_value); }
Json get_shared(const std::string& key, const Json& default_value) { return get_in(Area::Shared, key, default_value); }
void set(const std::string& key, const Json& value) { set_in(Area::Product, key, value); }
void set_shared(const std::string& key, const Json& value) { set_in(Area::Shared, key, value); }

void delete_key(const std::string& key) {
    const Transaction tx;
    try {
        backend().erase(Area::Product, key);
    } catch (const std::exception&) {
    }
}

long long increment(const std::string& key, long long delta) {
    const Transaction tx;
    const auto current = common::json_whole_number(get(key));
    if (!current) throw StoreError("значение «" + key + "» не является целым числом");
    const auto sum = common::checked_add(*current, delta);
    if (!sum) throw StoreError("значение «" + key + "» выходит за пределы 64-битного целого");
    set(key, *sum);
    return *sum;
}

std::vector<std::string> list_keys() {
    const Transaction tx;
    try {
        return backend().names(Area::Product);
    } catch (const std::exception&) {
        return {};
    }
}

Json export_all() {
    const Transaction tx;
    Json snapshot = Json::object();
    Json product = Json::object(), shared = Json::object();
    for (const auto& name : list_keys()) product[name] = get(name);
    for (const auto& name : backend().names(Area::Shared)) shared[name] = get_shared(name);
    snapshot["product"] = std::move(product);
    snapshot["shared"] = std::move(shared);
    return snapshot;
}

std::pair<int, int> import_all(const Json& blob) {
    if (!blob.is_object()) throw StoreError("резервная копия должна быть JSON-объектом");
    // Both members are checked before anything is written: a malformed file
    // is refused whole.
    const Json parts[2] = {member_of(blob, "product"), member_of(blob, "shared")};
    const Transaction tx;
    int counts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        for (const auto& [name, value] : parts[i].items()) {
            if (!name.empty() && name[0] == '_') continue;
            i == 0 ? set(name, value) : set_shared(name, value);
            ++counts[i];
        }
    }
    return {counts[0], counts[1]};
}

int migrate_legacy_registry() {
    const Transaction tx;
    return backend().migrate_legacy_registry();
}

}  // namespace orvalis::state
