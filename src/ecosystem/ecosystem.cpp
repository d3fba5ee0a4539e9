#include "ecosystem/ecosystem.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/json_text.hpp"
#include "common/platform.hpp"
#include "common/text_file.hpp"

namespace orvalis::ecosystem {
namespace fs = std::filesystem;
namespace {

// Members of the deployment file and the settings they fill.
struct FileMember {
    const char* name;
    std::string Deployment::*field;
};

constexpr FileMember FILE_MEMBERS[] = {
    {"tessarin_url", &Deployment::TESSARIN_URL},
    {"app_portal_url", &Deployment::APP_PORTAL_URL},
    {"telegram_channel", &Deployment::TELEGRAM_CHANNEL},
    {"support_contact", &Deployment::SUPPORT_CONTACT},
    {"telemetry_api_url", &Deployment::TELEMETRY_API_URL},
    {"public_ip_url", &Deployment::PUBLIC_IP_URL},
    {"vendor_site_name", &Deployment::VENDOR_SITE_NAME},
    {"telegram_channel_handle", &Deployment::TELEGRAM_CHANNEL_HANDLE},
    {"support_contact_handle", &Deployment::SUPPORT_CONTACT_HANDLE},
    {"telemetry_signing_secret", &Deployment::TELEMETRY_SIGNING_SECRET},
    {"hwid_tag_key", &Deployment::HWID_TAG_KEY},
};

struct EnvOverride {
    const char* variable;
    std::string Deployment::*field;
};

constexpr EnvOverride ENV_OVERRIDES[] = {
    {"ORVALIS_TELEMETRY_URL", &Deployment::TELEMETRY_API_URL},
    {"ORVALIS_TELEMETRY_SECRET", &Deployment::TELEMETRY_SIGNING_SECRET},
    {"ORVALIS_HWID_TAG_KEY", &Deployment::HWID_TAG_KEY},
    {"ORVALIS_PUBLIC_IP_URL", &Deployment::PUBLIC_IP_URL},
};

// "https://app.host:8443/any/path" → "https://app.host:8443".
std::string origin_of(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t host_begin = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t path = url.find_first_of("/?#", host_begin);
    return path == std::string::npos ? url : url.substr(0, path);
}

std::string signup_url_of(const std::string& portal_url) { return origin_of(portal_url) + "/signup"; }

// Applies the file's members to `d`. Throws with a reason that never quotes
// the file's content (a secret could stand there).
void apply_file(const fs::path& path, Deployment& d) {
    const auto value = common::parse_json(common::read_text_file(path));
    if (!value) throw std::runtime_error("файл не является корректным JSON");
    if (!value->is_object()) throw std::runtime_error("ожидается JSON-объект");

    Deployment read = d;
    for (const auto& member : FILE_MEMBERS) {
        const auto it = value->find(member.name);
        if (it == value->end()) continue;
        if (!it->is_string()) throw std::runtime_error(std::string("поле «") + member.name + "» должно быть текстом");
        read.*member.field = it->get<std::string>();
    }
    read.APP_SIGNUP_URL = signup_url_of(read.APP_PORTAL_URL);
    d = std::move(read);
}

}  // namespace

Deployment default_deployment() {
    Deployment d;
    d.TESSARIN_URL = "https://tessarin.example";
    d.APP_PORTAL_URL = "https://app.tessarin.example/";
    d.APP_SIGNUP_URL = signup_url_of(d.APP_PORTAL_URL);
    d.TELEGRAM_CHANNEL = "https://telegram.example/tessarin";
    d.SUPPORT_CONTACT = "https://telegram.example/tessarin_support";
    // No collection endpoint is built in: events go only where a deployment
    // names one.
    d.TELEMETRY_API_URL = "";
    d.PUBLIC_IP_URL = "https://ip.tessarin.example/";
    d.VENDOR_SITE_NAME = "Tessarin.Example";
    d.TELEGRAM_CHANNEL_HANDLE = "@tessarin";
    d.SUPPORT_CONTACT_HANDLE = "@tessarin_support";
    // Both secrets stay empty too: without a deployment nothing is signed or sent.
    return d;
}

Deployment load_deployment(const fs::path& path) {
    Deployment d = default_deployment();
    std::error_code ec;
    if (fs::exists(path, ec)) {
        try {
            apply_file(path, d);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Warn, "Настройки развёртывания " + path.string() + " не применены: " + e.what() +
                                    "; используются значения по умолчанию");
        }
    }
    for (const auto& env : ENV_OVERRIDES) {
        if (const char* value = std::getenv(env.variable)) d.*env.field = value;
    }
    return d;
}

namespace {
std::optional<Deployment>& installed_deployment() {
    static std::optional<Deployment> d;
    return d;
}
}  // namespace

void use_deployment(Deployment d) { installed_deployment() = std::move(d); }

// Every caller passes the once flag, so the first one's loading (or its
// finding a deployment installed before first use) happens before any caller
// reads the value; no caller looks at it unsynchronised while it is written.
const Deployment& deployment() {
    static std::once_flag once;
    auto& d = installed_deployment();
    std::call_once(once, [&d] {
        if (!d) d = load_deployment(common::executable_dir() / DEPLOYMENT_FILE_NAME);
    });
    return *d;
}

std::vector<Tool> make_tools(const Deployment& d) {
    return {
        Tool{PRODUCT_NAME, d.TESSARIN_URL + "/tools/orvalis", "📕", "Распознавание DataMatrix из PDF", true},
    };
}

const std::vector<Tool>& tools() {
    static const std::vector<Tool> list = make_tools(deployment());
    return list;
}

}  // namespace orvalis::ecosystem
