// The store's behaviour on every backend of the platform (memory and files
// here; the registry when built for Windows).
#include <gtest/gtest.h>

#include <algorithm>

#include "state/state.hpp"
#include "state/test_backends.hpp"

namespace orvalis::state {
namespace {
using common::Json;
using common::json_store_text;

// Each test runs once for every case from test::store_backends(). The backend is state of the
// whole process, reached through use_backend, so SetUp installs a new one and TearDown replaces it
// with a memory backend, leaving later suites nothing from the case that just ran.
class Store : public ::testing::TestWithParam<test::StoreBackendCase> {
protected:
    void SetUp() override { use_backend(GetParam().make()); }
    void TearDown() override { use_backend(make_memory_backend()); }
};

// Puts a bool, non-ASCII text and a null in a fixed member order. The raw text expected in the
// next test depends on both the order and the values.
Json print_config() {
    Json v = Json::object();
    v["enabled"] = true;
    v["printer_name"] = "Принтер Этикеток";
    v["template_path"] = nullptr;
    return v;
}

TEST_P(Store, ValuesComeBackWithMemberOrder) {
    EXPECT_TRUE(get("Missing").is_null());
    // The second argument comes back only when the name is absent; without it, an absent name
    // gives null.
    EXPECT_EQ(get("Missing", 42), Json(42));
    const Json cfg = print_config();
    set("PrintConfig", cfg);
    EXPECT_EQ(json_store_text(get("PrintConfig")), json_store_text(cfg));
    EXPECT_EQ(*backend().read(Area::Product, "PrintConfig"),
              "{\"enabled\": true, \"printer_name\": \"Принтер Этикеток\", \"template_path\": null}");

    // The literal is split after \x1d because a hex escape takes in all hex digits that follow, so
    // "\x1db" would be read as one escape.
    const Json values[] = {Json::parse(R"([1, 2.5, "x", [], {}, {"b": 1, "a": [true, null]}])"), Json("a\x1d" "b\n"),
                           Json(-7), Json(1e100)};
    for (const auto& v : values) {
        set("V", v);
        EXPECT_EQ(get("V"), v) << v.dump();
    }
    // V still holds 1e100, the last value of the loop, and its stored text carries an explicit
    // plus sign in the exponent.
    EXPECT_EQ(*backend().read(Area::Product, "V"), "1e+100");
    set("V", "a\x1d" "b\n");
    EXPECT_EQ(*backend().read(Area::Product, "V"), "\"a\\u001db\\n\"");

    set_shared("hwid", "0123456789abcdef");
    EXPECT_EQ(get_shared("hwid"), Json("0123456789abcdef"));
    EXPECT_TRUE(get("hwid").is_null());  // the areas are apart
    set("Stored null", nullptr);
    // A stored null counts as a value, so the default is not used, unlike for a name that was
    // never written.
    EXPECT_EQ(get("Stored null", "default"), Json(nullptr));
}

TEST_P(Store, TextThatIsNotJsonReadsAsTheDefault) {
    // Goes past set, which could only store well-formed JSON text.
    backend().write(Area::Product, "Broken", "{not json");
    // The text after the byte order mark is valid JSON, yet the mark is not skipped and the whole
    // value falls back to the default.
    backend().write(Area::Product, "Bom", "\xEF\xBB\xBF{}");
    EXPECT_EQ(get("Broken", "d"), Json("d"));
    EXPECT_EQ(get("Bom", "d"), Json("d"));
    const Json snap = export_all();
    EXPECT_TRUE(snap["product"]["Broken"].is_null());
    // Tells a name exported with null from a name left out; a value that cannot be parsed must
    // still show up in the snapshot.
    EXPECT_TRUE(snap["product"].contains("Broken"));
}

TEST_P(Store, DeleteAndListKeys) {
    // Deleting a name that does not exist must pass quietly.
    delete_key("never written");
    set("A", 1);
    set("B", 2);
    set("C", 3);
    delete_key("B");
    // Backends may list names in different orders, so they are sorted before the comparison.
    auto keys = list_keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(get("B").is_null());
}

TEST_P(Store, IncrementReadsWholeNumbers) {
    // An absent name counts as 0, so a step of 5 gives 5.
    EXPECT_EQ(increment("fresh", 5), 5);
    EXPECT_EQ(get("fresh"), Json(5));
    // Each result is the stored value read as a whole number, plus the default step of 1. Null and
    // false read as 0, true as 1. Fractions are cut toward zero: 2.9 becomes 2 and gives 3, -2.9
    // becomes -2 and gives -1. Text may have spaces around its digits, so " 7 " gives 8.
    const struct {
        Json stored;
        long long expected;
    } ok[] = {{nullptr, 1}, {false, 1}, {true, 2}, {0, 1}, {41, 42}, {2.9, 3}, {-2.9, -1}, {"12", 13}, {" 7 ", 8}};
    for (const auto& c : ok) {
        set("n", c.stored);
        EXPECT_EQ(increment("n"), c.expected) << c.stored.dump();
    }
    // The number 2.9 is accepted above, but the text "1.5" is not. A refused increment must leave
    // the stored value as it was.
    for (const Json& bad : {Json::object(), Json::array({1}), Json("abc"), Json("1.5"), Json("")}) {
        set("n", bad);
        EXPECT_THROW(increment("n"), StoreError) << bad.dump();
        EXPECT_EQ(get("n"), bad);
    }
}

TEST_P(Store, ImportWritesNamesAndSkipsUnderscores) {
    // The pair counts the values written to the product area and to the shared area, in that
    // order.
    EXPECT_EQ(import_all(Json::object()), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(list_keys().empty());

    set("PrintConfig", Json::object({{"enabled", false}}));
    const Json blob = Json::parse(R"({"product": {"PrintConfig": {"enabled": true, "printer_name": "Zebra"},
                                      "_comment": "ignored"}, "shared": null})");
    // The underscore name is neither written nor counted, and a null section is taken as having no
    // values, hence 1 and 0.
    EXPECT_EQ(import_all(blob), (std::pair<int, int>{1, 0}));
    EXPECT_EQ(get("PrintConfig")["printer_name"], Json("Zebra"));
    EXPECT_TRUE(get("_comment").is_null());

    // An empty array passes for an empty section, while the next test expects an array with
    // elements to be refused.
    EXPECT_EQ(import_all(Json::parse(R"({"product": [], "shared": {"hwid": "x"}})")), (std::pair<int, int>{0, 1}));
}

TEST_P(Store, MalformedSnapshotsAreRefusedWhole) {
    // The last two texts have a good product section beside a bad shared one, so A must not stay
    // written when only the second section is wrong.
    for (const char* text : {R"([1, 2])", R"("text")", R"({"product": [1]})", R"({"product": "x"})",
                             R"({"product": {"A": 1}, "shared": [2]})", R"({"product": {"A": 1}, "shared": 5})"}) {
        EXPECT_THROW(import_all(Json::parse(text)), StoreError) << text;
        EXPECT_TRUE(get("A").is_null()) << text;
    }
}

TEST_P(Store, ExportThenImportOnAFreshStoreIsByteForByte) {
    const Json empty = export_all();
    EXPECT_EQ(common::json_backup_text(empty), "{\n  \"product\": {},\n  \"shared\": {}\n}");

    set("PrintConfig", print_config());
    set("Telemetry", Json::parse(R"({"schema_version": 2, "launches": 3, "counters": {"a": 1}, "x": 1.5})"));
    set("TelemetryQueue", Json::array());
    set_shared("hwid", "0123456789abcdef");
    const std::string first = common::json_backup_text(export_all());

    // Swaps in an empty store, so everything compared from here on can only have come from the
    // import.
    use_backend(GetParam().make());
    const auto counts = import_all(*common::parse_json(first));
    EXPECT_EQ(counts, (std::pair<int, int>{3, 1}));
    EXPECT_EQ(common::json_backup_text(export_all()), first);
    EXPECT_EQ(*backend().read(Area::Product, "PrintConfig"), json_store_text(print_config()));
}

// A restored backup of many names is written in one pass per area. (The
// registry under Wine takes milliseconds per value whatever the import does,
// so it gets fewer.)
TEST_P(Store, ALargeImportIsWrittenWhole) {
    const int N = GetParam().name == "registry" ? 5000 : 50000;
    const std::string last = "K" + std::to_string(N - 1);
    set("Kept", "before");
    Json product = Json::object();
    for (int i = 0; i < N; ++i) common::append_new_member(product, "K" + std::to_string(i), Json::array({i, "значение"}));
    product["_skipped"] = 1;
    const Json blob = {{"product", product}, {"shared", {{"hwid", "0123456789abcdef"}}}};
    // The count is N and not N + 1, because _skipped is not written.
    EXPECT_EQ(import_all(blob), (std::pair<int, int>{N, 1}));
    EXPECT_EQ(get("K0"), Json::array({0, "значение"}));
    EXPECT_EQ(get(last), Json::array({N - 1, "значение"}));
    EXPECT_EQ(get("Kept"), Json("before"));
    EXPECT_TRUE(get("_skipped").is_null());
    const Json snapshot = export_all();
    // The N imported names plus Kept, which was there before. It is an assertion because the
    // checks below dereference iterators into this object.
    ASSERT_EQ(snapshot["product"].size(), static_cast<std::size_t>(N + 1));
    EXPECT_TRUE(snapshot["product"].contains("Kept"));
    EXPECT_TRUE(snapshot["product"].contains(last));
    // Files keep the names in the order they came; the registry sorts them.
    if (GetParam().name != "registry") {
        EXPECT_EQ(snapshot["product"].begin().key(), "Kept");
        EXPECT_EQ((--snapshot["product"].end()).key(), last);
    }
    EXPECT_EQ(snapshot["shared"], Json({{"hwid", "0123456789abcdef"}}));
    // Importing the same names again replaces them in place.
    EXPECT_EQ(import_all(blob), (std::pair<int, int>{N, 1}));
    EXPECT_EQ(list_keys().size(), static_cast<std::size_t>(N + 1));
}

TEST_P(Store, TransactionsNest) {
    // Two guards are alive at once in one thread, and set runs under both, so locking has to be
    // re-entrant. The increment then runs with only the outer guard left.
    const Transaction outer;
    {
        const Transaction inner;
        set("A", 1);
    }
    EXPECT_EQ(increment("A"), 2);
}

// A store that refuses to write one value name, as a registry may refuse
// access; it has only the basic operations, so batches take the general path
// of one value at a time.
class RefusingBackend : public Backend {
public:
    std::optional<std::string> read(Area a, const std::string& n) override { return inner_->read(a, n); }
    void write(Area a, const std::string& n, const std::string& t) override {
        // Throws before the inner store is touched, and tests the name alone, so it applies to
        // both areas.
        if (n == refused) throw StoreError("Отказано в доступе.");
        inner_->write(a, n, t);
    }
    void erase(Area a, const std::string& n) override { inner_->erase(a, n); }
    std::vector<std::string> names(Area a) override { return inner_->names(a); }
    std::unique_ptr<void, void (*)(void*)> lock() override { return inner_->lock(); }
    std::string refused;

private:
    std::unique_ptr<Backend> inner_ = make_memory_backend();
};

TEST(StoreRefusals, AnImportWithARefusedWriteFailsAndChangesNothing) {
    const Json blob = Json::parse(R"({"product": {"PrintConfig": {"enabled": false}, "New": 1, "Telemetry": {}},
                                      "shared": {"hwid": "fedcba9876543210", "Other": 2}})");
    // New and Other do not exist beforehand, so undoing them means erasing them; the other three
    // have earlier values that must come back.
    for (const char* refused : {"PrintConfig", "New", "Telemetry", "hwid", "Other"}) {
        // Kept as a shared pointer so that the test can still change what is refused after
        // use_backend has received the store.
        auto store = std::make_shared<RefusingBackend>();
        use_backend(store);
        set("PrintConfig", Json::object({{"enabled", true}}));
        set("Telemetry", Json::object({{"launches", 3}}));
        set_shared("hwid", "0123456789abcdef");
        const std::string before = common::json_backup_text(export_all());
        // Set only now, because the starting values above have to be accepted.
        store->refused = refused;
        try {
            import_all(blob);
            ADD_FAILURE() << "an import with " << refused << " refused reported success";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "хранилище не приняло резервную копию, ничего не изменено: Отказано в доступе.")
                << refused;
        }
        store->refused.clear();
        EXPECT_EQ(common::json_backup_text(export_all()), before) << refused;
    }
    // A plain TEST has no TearDown, so the refusing store is taken out by hand.
    use_backend(make_memory_backend());
}

// The case name becomes the test's suffix, so it must be a valid googletest name; some tests above
// also compare it with "registry".
INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::ValuesIn(test::store_backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvalis::state
