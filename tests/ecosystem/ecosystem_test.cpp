#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ecosystem/ecosystem.hpp"
#include "support/test_support.hpp"

namespace orvalis::ecosystem {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

using test::ScopedEnv;

constexpr const char* OVERRIDE_VARIABLES[] = {"ORVALIS_TELEMETRY_URL", "ORVALIS_TELEMETRY_SECRET",
                                              "ORVALIS_HWID_TAG_KEY", "ORVALIS_PUBLIC_IP_URL"};

// Every test starts with none of the override variables set.
class DeploymentTest : public ::testing::Test {
protected:
    DeploymentTest() {
        for (const char* name : OVERRIDE_VARIABLES) cleared_.emplace_back(std::make_unique<ScopedEnv>(name, nullptr));
    }

    // load_deployment with standard output and error captured.
    Deployment load_capturing(const fs::path& path) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Deployment d = load_deployment(path);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return d;
    }

    TempDir dir_;
    std::string out_, err_;

private:
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

void expect_same(const Deployment& a, const Deployment& b) {
    EXPECT_EQ(a.TESSARIN_URL, b.TESSARIN_URL);
    EXPECT_EQ(a.APP_PORTAL_URL, b.APP_PORTAL_URL);
    EXPECT_EQ(a.APP_SIGNUP_URL, b.APP_SIGNUP_URL);
    EXPECT_EQ(a.TELEGRAM_CHANNEL, b.TELEGRAM_CHANNEL);
    EXPECT_EQ(a.SUPPORT_CONTACT, b.SUPPORT_CONTACT);
    EXPECT_EQ(a.TELEMETRY_API_URL, b.TELEMETRY_API_URL);
    EXPECT_EQ(a.PUBLIC_IP_URL, b.PUBLIC_IP_URL);
    EXPECT_EQ(a.VENDOR_SITE_NAME, b.VENDOR_SITE_NAME);
    EXPECT_EQ(a.TELEGRAM_CHANNEL_HANDLE, b.TELEGRAM_CHANNEL_HANDLE);
    EXPECT_EQ(a.SUPPORT_CONTACT_HANDLE, b.SUPPORT_CONTACT_HANDLE);
    EXPECT_EQ(a.TELEMETRY_SIGNING_SECRET, b.TELEMETRY_SIGNING_SECRET);
    EXPECT_EQ(a.HWID_TAG_KEY, b.HWID_TAG_KEY);
}

TEST(ProductIdentity, VersionIsTheText84) {
    EXPECT_STREQ(PRODUCT_NAME, "Orvalis");
    EXPECT_STREQ(PRODUCT_VERSION, "8.4");
}

TEST(Palette, ValuesAreTheBrandColoursInUpperCaseHex) {
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } palette[] = {
        {"BRAND_PRIMARY", BRAND_PRIMARY, "#0F3D5C"},
        {"BRAND_PRIMARY_HOVER", BRAND_PRIMARY_HOVER, "#1A4F73"},
        {"BRAND_PRIMARY_TEXT", BRAND_PRIMARY_TEXT, "#FFFFFF"},
        {"BRAND_ACCENT", BRAND_ACCENT, "#00B4A6"},
        {"BRAND_ACCENT_TEXT", BRAND_ACCENT_TEXT, "#FFFFFF"},
        {"BRAND_SECONDARY", BRAND_SECONDARY, "#7C4DFF"},
        {"BRAND_SECONDARY_TEXT", BRAND_SECONDARY_TEXT, "#FFFFFF"},
        {"SURFACE_BG", SURFACE_BG, "#F4F6F9"},
        {"SURFACE_CARD", SURFACE_CARD, "#FFFFFF"},
        {"SURFACE_ELEVATED", SURFACE_ELEVATED, "#FAFBFC"},
        {"SURFACE_HEADER", SURFACE_HEADER, "#0F3D5C"},
        {"SURFACE_FOOTER", SURFACE_FOOTER, "#1A2332"},
        {"SURFACE_STATUS", SURFACE_STATUS, "#E8EEF3"},
        {"TEXT_PRIMARY", TEXT_PRIMARY, "#1A2332"},
        {"TEXT_SECONDARY", TEXT_SECONDARY, "#5A6B7F"},
        {"TEXT_MUTED", TEXT_MUTED, "#8B97A8"},
        {"TEXT_ON_DARK", TEXT_ON_DARK, "#FFFFFF"},
        {"TEXT_ON_DARK_MUTED", TEXT_ON_DARK_MUTED, "#A8B4C2"},
        {"STATUS_SUCCESS", STATUS_SUCCESS, "#2E7D32"},
        {"STATUS_SUCCESS_LIGHT", STATUS_SUCCESS_LIGHT, "#E8F5E9"},
        {"STATUS_WARNING", STATUS_WARNING, "#F9A825"},
        {"STATUS_WARNING_LIGHT", STATUS_WARNING_LIGHT, "#FFF8E1"},
        {"STATUS_ERROR", STATUS_ERROR, "#C62828"},
        {"STATUS_INFO", STATUS_INFO, "#1565C0"},
        {"BORDER_MEDIUM", BORDER_MEDIUM, "#C8D1DC"},
        {"BANNER_GRADIENT_FROM", BANNER_GRADIENT_FROM, "#0F3D5C"},
        {"BANNER_GRADIENT_TO", BANNER_GRADIENT_TO, "#00B4A6"},
    };
    const std::regex form("#[0-9A-F]{6}");
    for (const auto& c : palette) {
        EXPECT_STREQ(c.value, c.expected) << c.name;
        EXPECT_TRUE(std::regex_match(c.value, form)) << c.name;
    }
}

TEST(Sizes, WindowAndButtonSizes) {
    const struct {
        const char* name;
        int value, expected;
    } sizes[] = {
        {"WINDOW_WIDTH", WINDOW_WIDTH, 900},         {"WINDOW_HEIGHT", WINDOW_HEIGHT, 900},
        {"WINDOW_MIN_WIDTH", WINDOW_MIN_WIDTH, 780}, {"WINDOW_MIN_HEIGHT", WINDOW_MIN_HEIGHT, 520},
        {"BTN_HEIGHT", BTN_HEIGHT, 36},              {"BTN_SMALL_HEIGHT", BTN_SMALL_HEIGHT, 32},
        {"DIALOG_BTN_HEIGHT", DIALOG_BTN_HEIGHT, 34},
    };
    for (const auto& s : sizes) EXPECT_EQ(s.value, s.expected) << s.name;
}

TEST(DefaultDeployment, ReservedExampleHostsFixedPathsAndNoSecrets) {
    const Deployment d = default_deployment();
    const std::regex example_https("https://[a-z.]*example(/.*)?");
    for (const std::string* link : {&d.TESSARIN_URL, &d.APP_PORTAL_URL, &d.APP_SIGNUP_URL, &d.TELEGRAM_CHANNEL,
                                    &d.SUPPORT_CONTACT, &d.PUBLIC_IP_URL})
        EXPECT_TRUE(std::regex_match(*link, example_https)) << *link;
    EXPECT_NE(d.TESSARIN_URL.back(), '/');
    EXPECT_EQ(d.APP_PORTAL_URL, "https://app.tessarin.example/");
    EXPECT_EQ(d.APP_SIGNUP_URL, "https://app.tessarin.example/signup");
    // No endpoint is built in: a secret alone sends nothing.
    EXPECT_TRUE(d.TELEMETRY_API_URL.empty());
    EXPECT_EQ(d.TELEGRAM_CHANNEL_HANDLE.front(), '@');
    EXPECT_EQ(d.SUPPORT_CONTACT_HANDLE.front(), '@');
    EXPECT_FALSE(d.VENDOR_SITE_NAME.empty());
    EXPECT_TRUE(d.TELEMETRY_SIGNING_SECRET.empty());
    EXPECT_TRUE(d.HWID_TAG_KEY.empty());
}

TEST_F(DeploymentTest, MissingFileGivesTheDefaultsSilently) {
    const Deployment d = load_capturing(dir_.path() / "orvalis.deploy.json");
    expect_same(d, default_deployment());
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
}

TEST_F(DeploymentTest, FileMembersReplaceTheDefaultsAndSignupFollowsThePortalHost) {
    const fs::path file = dir_.path() / "orvalis.deploy.json";
    write_file(file, R"({
        "tessarin_url": "https://vendor.test",
        "app_portal_url": "https://portal.vendor.test:8443/app/",
        "telegram_channel": "https://tg.test/vendor",
        "support_contact": "https://tg.test/helpdesk",
        "telemetry_api_url": "https://api.vendor.test/v1/telemetry",
        "public_ip_url": "https://echo.test/",
        "vendor_site_name": "Vendor.Test",
        "telegram_channel_handle": "@vendor",
        "support_contact_handle": "@helpdesk",
        "telemetry_signing_secret": "file-signing-secret",
        "hwid_tag_key": "file-tag-key",
        "a_member_of_a_later_version": {"ignored": true}
    })");
    const Deployment d = load_capturing(file);
    EXPECT_EQ(d.TESSARIN_URL, "https://vendor.test");
    EXPECT_EQ(d.APP_PORTAL_URL, "https://portal.vendor.test:8443/app/");
    EXPECT_EQ(d.APP_SIGNUP_URL, "https://portal.vendor.test:8443/signup");
    EXPECT_EQ(d.TELEGRAM_CHANNEL, "https://tg.test/vendor");
    EXPECT_EQ(d.SUPPORT_CONTACT, "https://tg.test/helpdesk");
    EXPECT_EQ(d.TELEMETRY_API_URL, "https://api.vendor.test/v1/telemetry");
    EXPECT_EQ(d.PUBLIC_IP_URL, "https://echo.test/");
    EXPECT_EQ(d.VENDOR_SITE_NAME, "Vendor.Test");
    EXPECT_EQ(d.TELEGRAM_CHANNEL_HANDLE, "@vendor");
    EXPECT_EQ(d.SUPPORT_CONTACT_HANDLE, "@helpdesk");
    EXPECT_EQ(d.TELEMETRY_SIGNING_SECRET, "file-signing-secret");
    EXPECT_EQ(d.HWID_TAG_KEY, "file-tag-key");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
}

TEST_F(DeploymentTest, PartialFileKeepsTheOtherDefaults) {
    const fs::path file = dir_.path() / "orvalis.deploy.json";
    write_file(file, R"({"vendor_site_name": "Vendor.Test"})");
    Deployment expected = default_deployment();
    expected.VENDOR_SITE_NAME = "Vendor.Test";
    expect_same(load_capturing(file), expected);
}

TEST_F(DeploymentTest, EnvironmentOverridesFileAndDefaultsEvenWhenEmpty) {
    const fs::path file = dir_.path() / "orvalis.deploy.json";
    write_file(file, R"({"telemetry_api_url": "https://api.vendor.test/v1/telemetry",
                        "telemetry_signing_secret": "from-file", "hwid_tag_key": "from-file",
                        "public_ip_url": "https://echo.test/"})");
    ScopedEnv url("ORVALIS_TELEMETRY_URL", "http://127.0.0.1:8765/v1/telemetry");
    ScopedEnv secret("ORVALIS_TELEMETRY_SECRET", "from-environment");
    ScopedEnv key("ORVALIS_HWID_TAG_KEY", "");
    ScopedEnv ip("ORVALIS_PUBLIC_IP_URL", "http://127.0.0.1:8765/ip");
    const Deployment d = load_capturing(file);
    EXPECT_EQ(d.TELEMETRY_API_URL, "http://127.0.0.1:8765/v1/telemetry");
    EXPECT_EQ(d.TELEMETRY_SIGNING_SECRET, "from-environment");
    EXPECT_EQ(d.HWID_TAG_KEY, "");
    EXPECT_EQ(d.PUBLIC_IP_URL, "http://127.0.0.1:8765/ip");
    EXPECT_EQ(d.TESSARIN_URL, default_deployment().TESSARIN_URL);

    // No file at all: the environment still applies.
    const Deployment bare = load_capturing(dir_.path() / "absent.json");
    EXPECT_EQ(bare.TELEMETRY_SIGNING_SECRET, "from-environment");
    EXPECT_EQ(bare.TELEMETRY_API_URL, "http://127.0.0.1:8765/v1/telemetry");
}

TEST_F(DeploymentTest, MalformedFileWarnsByNameAndKeepsDefaultsWithoutShowingSecrets) {
    const std::string secret = "Sekret-Wert-31337";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"cut-off JSON", R"({"telemetry_signing_secret": ")" + secret},
        {"syntax error right after the secret", R"({"telemetry_signing_secret": ")" + secret + R"(" "hwid_tag_key": 1})"},
        {"not an object", R"(["https://vendor.test", ")" + secret + R"("])"},
        {"non-text member", R"({"telemetry_signing_secret": ")" + secret + R"(", "hwid_tag_key": 12345})"},
        {"empty file", ""},
        {"invalid UTF-8", "{\"vendor_site_name\": \"\xFF\xFE\", \"hwid_tag_key\": \"" + secret + "\"}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"hwid_tag_key\": \"" + secret + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir_.path() / "orvalis.deploy.json";
        write_file(file, c.content);
        ScopedEnv env_secret("ORVALIS_TELEMETRY_SECRET", "env-secret-value-42");
        const Deployment d = load_capturing(file);
        Deployment expected = default_deployment();
        expected.TELEMETRY_SIGNING_SECRET = "env-secret-value-42";
        expect_same(d, expected);
        EXPECT_EQ(out_.rfind("[WARN] ", 0), 0u) << out_;
        EXPECT_NE(out_.find(file.string()), std::string::npos) << out_;
        EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 1) << out_;
        for (const std::string& output : {out_, err_}) {
            EXPECT_EQ(output.find(secret), std::string::npos) << output;
            EXPECT_EQ(output.find("env-secret-value-42"), std::string::npos) << output;
        }
    }
}

TEST_F(DeploymentTest, UnreadableFileWarnsAndKeepsDefaults) {
    const fs::path folder = dir_.path() / "orvalis.deploy.json";
    fs::create_directory(folder);
    expect_same(load_capturing(folder), default_deployment());
    EXPECT_EQ(out_.rfind("[WARN] ", 0), 0u) << out_;
    EXPECT_NE(out_.find(folder.string()), std::string::npos) << out_;
}

TEST_F(DeploymentTest, ExampleFileHoldsTheBuiltInDefaults) {
    const fs::path source_root = fs::path(__FILE__).parent_path().parent_path().parent_path();
    const fs::path example = source_root / "assets" / "orvalis.deploy.example.json";
    ASSERT_TRUE(fs::exists(example)) << example;
    const Deployment d = load_capturing(example);
    expect_same(d, default_deployment());
    EXPECT_EQ(out_, "");
}

// Several threads make the process's first calls of deployment() at once;
// the child exits 0 when each got the same settings, read whole.
[[noreturn]] void first_use_from_threads(const std::string& url) {
    constexpr int THREADS = 8;
    std::latch start(THREADS);
    std::vector<const Deployment*> seen(THREADS);
    std::vector<std::string> urls(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &deployment();
            urls[i] = seen[i]->TELEMETRY_API_URL;
        });
    }
    for (auto& t : threads) t.join();
    bool same = true;
    for (int i = 0; i < THREADS; ++i) same = same && seen[i] == seen[0] && urls[i] == url;
    std::exit(same ? 0 : 1);
}

// The settings load once per process, so the race runs in a child started
// afresh (the "threadsafe" style runs this test alone in a new process). A
// caller that looked at the settings outside the once flag, while the first
// caller was still writing them, is a data race: ThreadSanitizer reports it
// and the child's exit code is no longer 0.
TEST(DeploymentDeathTest, FirstUseFromManyThreadsAtOnceLoadsOnceForAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScopedEnv url("ORVALIS_TELEMETRY_URL", "https://first-use.test/v1/telemetry");
    EXPECT_EXIT(first_use_from_threads("https://first-use.test/v1/telemetry"), ::testing::ExitedWithCode(0), "");
}

TEST(Tools, OneRecordForThisProgramUnderTheSiteRoot) {
    Deployment d = default_deployment();
    d.TESSARIN_URL = "https://vendor.test";
    const std::vector<Tool> list = make_tools(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Orvalis");
    EXPECT_EQ(list[0].url, "https://vendor.test/tools/orvalis");
    EXPECT_EQ(list[0].icon, "📕");
    EXPECT_EQ(list[0].description, "Распознавание DataMatrix из PDF");
    EXPECT_TRUE(list[0].is_current);
}

TEST(Tools, ProcessListFollowsTheProcessSettings) {
    ASSERT_EQ(tools().size(), 1u);
    EXPECT_EQ(tools()[0].url, deployment().TESSARIN_URL + "/tools/orvalis");
}

}  // namespace
}  // namespace orvalis::ecosystem
