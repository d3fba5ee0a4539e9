/*
 * Stores JSON values as text in a replaceable Backend. Calls such as get, set and increment open a
 * Transaction, which holds a thread mutex and, at the outermost level, the backend's own lock; the
 * backend call and the parsing happen inside it. Storage failures in get and set do not reach the
 * caller: they become StoreProblem reports, and a lasting failure is reported once. export_all and
 * import_all cover both areas and do throw. Mutexes are taken in one order: store, then backend or
 * problems.
 */
#include "state/state.hpp"

#include <cstdlib>
#include <deque>
#include <set>
#include <unordered_map>

#include "common/diagnostics.hpp"

namespace orvalis::state {
namespace {

// The values of each area in their order, with an index of their names, so
// that big areas (a restored backup of many names) stay linear to fill.
class MemoryBackend : public Backend {
public:
    std::optional<std::string> read(Area area, const std::string& name) override {
        const Values& v = of(area);
        const auto it = v.index.find(name);
        if (it == v.index.end()) return std::nullopt;
        return v.items[it->second].second;
    }
    void write(Area area, const std::string& name, const std::string& text) override {
        Values& v = of(area);
        // The position offered is the one a new item will take. For a name already held, emplace
        // changes nothing and returns the old position, so an overwritten value keeps its place in
        // the order.
        const auto [it, added] = v.index.emplace(name, v.items.size());
        if (added) {
            v.items.emplace_back(name, text);
        } else {
            v.items[it->second].second = text;
        }
    }
    void erase(Area area, const std::string& name) override {
        Values& v = of(area);
        const auto it = v.index.find(name);
        if (it == v.index.end()) return;
        const std::size_t at = it->second;
        v.index.erase(it);
        v.items.erase(v.items.begin() + static_cast<std::ptrdiff_t>(at));
        // Items behind the removed one moved down by one: with a, b, c and b removed at 1, the
        // index of c goes from 2 to 1.
        for (auto& [n, i] : v.index)
            if (i > at) --i;
    }
    std::vector<std::string> names(Area area) override {
        std::vector<std::string> out;
        for (const auto& [name, text] : of(area).items) out.push_back(name);
        return out;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> read_all(Area area) override {
        std::vector<std::pair<std::string, std::optional<std::string>>> out;
        for (const auto& [name, text] : of(area).items) out.emplace_back(name, text);
        return out;
    }
    // A unique_ptr with a function pointer as deleter must be given one, even for a null pointer
    // that never runs it.
    std::unique_ptr<void, void (*)(void*)> lock() override { return {nullptr, [](void*) {}}; }

private:
    // index maps each name to its position in items. Both must change together, or read returns
    // another name's text.
    struct Values {
        std::vector<std::pair<std::string, std::string>> items;
        std::unordered_map<std::string, std::size_t> index;
    };
    Values& of(Area area) { return area == Area::Shared ? shared_ : product_; }
    Values product_, shared_;
};

std::unique_ptr<Backend> default_backend_for_this_system() {
    if (const char* kind = std::getenv("ORVALIS_STATE"); kind && std::string(kind) == "memory")
        return make_memory_backend();
    return make_system_backend();
}

// Guards the pointer g_backend alone; work done on the backend is serialised by g_store_mutex
// through Transaction.
std::mutex g_backend_mutex;
std::shared_ptr<Backend> g_backend;
// Recursive because increment opens a Transaction and then calls get and set, which open their own
// on the same thread.
std::recursive_mutex g_store_mutex;
thread_local int t_depth = 0;

// Store problems on their way to the program's handler.
struct Problems {
    std::mutex mutex;
    ProblemHandler handler;
    std::deque<StoreProblem> pending;       // met while no handler was set
    std::set<std::pair<int, int>> active;   // (kind, area) reported and not yet over
};
Problems g_problems;
constexpr std::size_t MAX_PENDING_PROBLEMS = 8;

std::pair<int, int> problem_key(StoreProblem::Kind kind, Area area) {
    return {static_cast<int>(kind), static_cast<int>(area)};
}

// The area works again for `kinds`: a later failure is news again.
void problems_over(Area area, std::initializer_list<StoreProblem::Kind> kinds) {
    std::lock_guard lock(g_problems.mutex);
    if (g_problems.active.empty()) return;
    for (const auto kind : kinds) g_problems.active.erase(problem_key(kind, area));
}

const char* area_word(Area area) { return area == Area::Shared ? "общего профиля" : "программы"; }

// The default stands in for a failed read, a missing value and a text that does not parse. Only
// the failed read is reported as a problem.
Json get_in(Area area, const std::string& key, const Json& default_value) {
    const Transaction tx;
    std::optional<std::string> text;
    try {
        text = backend().read(area, key);
    } catch (const StoreError& e) {
        // The caller gets its default; the user hears once that the stored
        // data cannot be read (and will not be written over).
        if (report_problem({StoreProblem::Kind::Unreadable, area,
                            std::string("Настройки ") + area_word(area) + " не читаются: " + e.what() +
                                ". Изменения не сохраняются, файл не перезаписывается."}))
            common::diag(common::Tag::State, std::string("Не удалось прочитать ") + (area == Area::Shared ? "shared " : "") + key +
                                      ": " + e.what());
        return default_value;
    }
    // A successful read says nothing about writing, so a NotWritable report stays active until
    // set_in succeeds.
    problems_over(area, {StoreProblem::Kind::Unreadable});
    if (!text) return default_value;
    auto value = common::parse_json(*text);
    return value ? std::move(*value) : default_value;
}

// The caller is not told of a failure: it goes to the diagnostics output each time and to the
// problem handler once.
void set_in(Area area, const std::string& key, const Json& value) {
    const Transaction tx;
    try {
        backend().write(area, key, common::json_store_text(value));
    } catch (const std::exception& e) {
        common::diag(common::Tag::State, std::string("Не удалось записать ") + (area == Area::Shared ? "shared " : "") +
                                  std::string(key) + ": " + e.what());
        // An unreadable area gets the same kind here as in get_in. A failed get followed by a
        // failed set on one area therefore reaches the user as one problem, not two.
        const bool unreadable = dynamic_cast<const UnreadableError*>(&e) != nullptr;
        report_problem({unreadable ? StoreProblem::Kind::Unreadable : StoreProblem::Kind::NotWritable, area,
                        unreadable ? std::string("Настройки ") + area_word(area) + " не читаются: " + e.what() +
                                         ". Изменения не сохраняются, файл не перезаписывается."
                                   : std::string("Настройки ") + area_word(area) + " не сохраняются: " + e.what()});
        return;
    }
    problems_over(area, {StoreProblem::Kind::Unreadable, StoreProblem::Kind::NotWritable});
}

// The stored texts of a snapshot's member, checked before anything is written.
std::vector<Change> changes_of(const Json& part) {
    std::vector<Change> changes;
    changes.reserve(part.size());
    for (const auto& [name, value] : part.items()) {
        if (!name.empty() && name[0] == '_') continue;
        try {
            changes.emplace_back(name, common::json_store_text(value));
        } catch (const std::exception& e) {
            // Wrapped so that the message names the value and import_all's callers have one error
            // type to catch.
            throw StoreError("в резервной копии значение «" + name + "» не записывается: " + e.what());
        }
    }
    return changes;
}

// The changes that put back what `changes` replace: the earlier text, or a
// removal for a name the area did not hold.
std::vector<Change> undo_of(Area area, const std::vector<Change>& changes) {
    std::unordered_map<std::string, std::optional<std::string>> before;
    // One read_all instead of a read per name, because a backend may open its storage anew for
    // each call.
    for (auto& [name, text] : backend().read_all(area)) before.emplace(std::move(name), std::move(text));
    std::vector<Change> undo;
    undo.reserve(changes.size());
    for (const auto& [name, text] : changes) {
        const auto it = before.find(name);
        if (it == before.end()) {
            // With a = 1 stored and the changes a = 2, b = 3, the undo list sets a back to 1 and
            // removes b.
            undo.emplace_back(name, std::nullopt);
        } else if (it->second) {
            undo.emplace_back(name, it->second);
        }
        // A value that is not text (another tool's) cannot be written back as
        // it was; the restored value stays then.
    }
    return undo;
}

// A snapshot member: an object, or anything "empty" (absent, null, {}, [], "", 0, false).
Json member_of(const Json& blob, const char* name) {
    const auto it = blob.find(name);
    if (it == blob.end() || !common::json_truth(*it)) return Json::object();
    if (!it->is_object()) throw StoreError(std::string("в резервной копии поле «") + name + "» не является объектом");
    return *it;
}


}  // namespace

// The reference outlives the mutex taken here. It stays valid while g_backend holds the object, so
// use it inside a Transaction, which keeps use_backend on other threads waiting.
Backend& backend() {
    std::lock_guard lock(g_backend_mutex);
    if (!g_backend) g_backend = default_backend_for_this_system();
    return *g_backend;
}

void use_backend(std::shared_ptr<Backend> b) {
    // Waits until other threads have ended their Transactions. The mutex is recursive and does not
    // hold back the calling thread, so call this outside a Transaction.
    std::lock_guard store(g_store_mutex);
    {
        std::lock_guard lock(g_backend_mutex);
        g_backend = std::move(b);
    }
    // Reports about the former backend do not apply to the new one; the handler stays set.
    std::lock_guard problems(g_problems.mutex);
    g_problems.active.clear();
    g_problems.pending.clear();
}

std::vector<std::pair<std::string, std::optional<std::string>>> Backend::read_all(Area area) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (auto& name : names(area)) {
        auto text = read(area, name);
        out.emplace_back(std::move(name), std::move(text));
    }
    return out;
}

// Fallback for backends without a batch write of their own, such as MemoryBackend. It reads the
// earlier text before each change and records it once the change has succeeded, so the failed
// change itself is not undone.
void Backend::apply(Area area, const std::vector<Change>& changes) {
    // One value at a time; on a failure the values already changed are put back.
    std::vector<Change> done;
    try {
        for (const auto& [name, text] : changes) {
            Change before{name, read(area, name)};
            if (text) {
                write(area, name, *text);
            } else {
                erase(area, name);
            }
            done.push_back(std::move(before));
        }
    } catch (const StoreError&) {
        // Backwards, because a name may occur twice: for a going 1, 2, 3 the list holds 1 then 2,
        // and the last text put back must be 1. A failed step is passed over so that the others
        // still run, and the first error is the one rethrown.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            try {
                if (it->second) {
                    write(area, it->first, *it->second);
                } else {
                    erase(area, it->first);
                }
            } catch (const StoreError&) {
            }
        }
        throw;
    }
}

void set_problem_handler(ProblemHandler handler) {
    std::lock_guard lock(g_problems.mutex);
    g_problems.handler = std::move(handler);
    if (!g_problems.handler) return;
    // The kept problems are delivered oldest first with the mutex held, so a report from another
    // thread cannot overtake them.
    for (const auto& p : g_problems.pending) g_problems.handler(p);
    g_problems.pending.clear();
}

// Three failing writes to one area return true, false, false and call the handler once. SetAside
// is exempt, since each one concerns a different moved file. The handler runs with the mutex held,
// and using the store from it could lock that mutex a second time.
bool report_problem(const StoreProblem& problem) {
    std::lock_guard lock(g_problems.mutex);
    if (problem.kind != StoreProblem::Kind::SetAside &&
        !g_problems.active.insert(problem_key(problem.kind, problem.area)).second)
        return false;
    if (g_problems.handler) {
        g_problems.handler(problem);
    } else {
        g_problems.pending.push_back(problem);
        // A ninth problem pushes out the oldest.
        if (g_problems.pending.size() > MAX_PENDING_PROBLEMS) g_problems.pending.pop_front();
    }
    return true;
}

std::unique_ptr<Backend> make_memory_backend() { return std::make_unique<MemoryBackend>(); }

std::unique_ptr<Backend> make_default_backend() { return default_backend_for_this_system(); }

// The thread mutex comes first, so only one thread of the process at a time asks for the backend's
// lock. Nested Transactions must not ask again: the file backend opens its lock file anew each
// time, and flock on a second descriptor would wait for the first one forever.
Transaction::Transaction() : thread_lock_(g_store_mutex), process_lock_(nullptr, [](void*) {}) {
    if (t_depth++ == 0) process_lock_ = backend().lock();
}

Transaction::~Transaction() {
    // The process lock goes while the thread mutex is still held; the mutex follows when the
    // members are destroyed. In a nested Transaction the pointer is null and nothing happens.
    process_lock_.reset();
    --t_depth;
}

Json get(const std::string& key, const Json& default_value) { return get_in(Area::Product, key, default_value); }
Json get_shared(const std::string& key, const Json& default_value) { return get_in(Area::Shared, key, default_value); }
void set(const std::string& key, const Json& value) { set_in(Area::Product, key, value); }
void set_shared(const std::string& key, const Json& value) { set_in(Area::Shared, key, value); }

// A failure is ignored without a report, so the value may still be there afterwards.
void delete_key(const std::string& key) {
    const Transaction tx;
    try {
        backend().erase(Area::Product, key);
    } catch (const std::exception&) {
    }
}

long long increment(const std::string& key, long long delta) {
    // Held across get and set: two threads adding 1 to a stored 5 end at 7, with neither sum lost.
    const Transaction tx;
    const auto current = common::json_whole_number(get(key));
    if (!current) throw StoreError("значение «" + key + "» не является целым числом");
    const auto sum = common::checked_add(*current, delta);
    // Thrown before set, so the stored value stays as it was.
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
    for (const Area area : {Area::Product, Area::Shared}) {
        Json values = Json::object();
        for (auto& [name, text] : backend().read_all(area)) {
            // A value that is not text and a text that is not JSON both become null, which keeps
            // the name visible in the snapshot.
            auto value = text ? common::parse_json(*text) : std::nullopt;
            common::append_new_member(values, std::move(name), value ? std::move(*value) : Json(nullptr));
        }
        snapshot[area == Area::Product ? "product" : "shared"] = std::move(values);
    }
    return snapshot;
}

std::pair<int, int> import_all(const Json& blob) {
    if (!blob.is_object()) throw StoreError("резервная копия должна быть JSON-объектом");
    // The whole file is checked and put into stored texts before anything is
    // written: a malformed file is refused whole.
    const std::vector<Change> product = changes_of(member_of(blob, "product"));
    const std::vector<Change> shared = changes_of(member_of(blob, "shared"));
    const Transaction tx;
    // This text promises that nothing was changed, so it may be used only where the product area
    // was not written or has been put back.
    const std::string refused = "хранилище не приняло резервную копию, ничего не изменено: ";
    std::vector<Change> undo;
    try {
        if (!product.empty()) {
            // Must be taken before apply, while the area still holds the earlier texts.
            undo = undo_of(Area::Product, product);
            backend().apply(Area::Product, product);
        }
    } catch (const StoreError& e) {
        throw StoreError(refused + e.what());
    }
    if (!shared.empty()) {
        try {
            backend().apply(Area::Shared, shared);
        } catch (const StoreError& e) {
            if (!product.empty()) {
                try {
                    // The two areas have no common write, so a refusal of the second is made good
                    // by undoing the first. If that fails too, the error must say that the product
                    // values have already been replaced.
                    backend().apply(Area::Product, undo);
                } catch (const StoreError& undo_error) {
                    throw StoreError(std::string("хранилище не приняло общий профиль (") + e.what() +
                                     "), а настройки программы уже восстановлены из копии и не возвращены: " +
                                     undo_error.what());
                }
            }
            throw StoreError(refused + e.what());
        }
    }
    // Names skipped by changes_of are not counted: a product member with a and _b gives 1.
    return {static_cast<int>(product.size()), static_cast<int>(shared.size())};
}

int migrate_legacy_registry() {
    const Transaction tx;
    return backend().migrate_legacy_registry();
}

}  // namespace orvalis::state
