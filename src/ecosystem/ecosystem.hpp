// The product's identity, the vendor's links and endpoints, the interface
// palette and sizes, and the list of the vendor's tools.
//
// Identity, palette and sizes are fixed at build time. The links, their
// display texts and the two telemetry secrets belong to the installation:
// they are read once from `orvalis.deploy.json` beside the executable and
// then from the environment (see Deployment below).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::ecosystem {

// ---- product identity -------------------------------------------------------

inline constexpr const char* PRODUCT_NAME = "Orvalis";
// A text, never a number: it is also the key of the per-version usage counters.
inline constexpr const char* PRODUCT_VERSION = "8.4";

// ---- palette: "#RRGGBB", upper-case digits ------------------------------------

inline constexpr const char* BRAND_PRIMARY = "#0F3D5C";
inline constexpr const char* BRAND_PRIMARY_HOVER = "#1A4F73";
inline constexpr const char* BRAND_PRIMARY_TEXT = "#FFFFFF";
inline constexpr const char* BRAND_ACCENT = "#00B4A6";
inline constexpr const char* BRAND_ACCENT_TEXT = "#FFFFFF";
inline constexpr const char* BRAND_SECONDARY = "#7C4DFF";
inline constexpr const char* BRAND_SECONDARY_TEXT = "#FFFFFF";

inline constexpr const char* SURFACE_BG = "#F4F6F9";
inline constexpr const char* SURFACE_CARD = "#FFFFFF";
inline constexpr const char* SURFACE_ELEVATED = "#FAFBFC";
inline constexpr const char* SURFACE_HEADER = "#0F3D5C";
inline constexpr const char* SURFACE_FOOTER = "#1A2332";
inline constexpr const char* SURFACE_STATUS = "#E8EEF3";

inline constexpr const char* TEXT_PRIMARY = "#1A2332";
inline constexpr const char* TEXT_SECONDARY = "#5A6B7F";
inline constexpr const char* TEXT_MUTED = "#8B97A8";
inline constexpr const char* TEXT_ON_DARK = "#FFFFFF";
inline constexpr const char* TEXT_ON_DARK_MUTED = "#A8B4C2";

inline constexpr const char* STATUS_SUCCESS = "#2E7D32";
inline constexpr const char* STATUS_SUCCESS_LIGHT = "#E8F5E9";
inline constexpr const char* STATUS_WARNING = "#F9A825";
inline constexpr const char* STATUS_WARNING_LIGHT = "#FFF8E1";
inline constexpr const char* STATUS_ERROR = "#C62828";
inline constexpr const char* STATUS_INFO = "#1565C0";

inline constexpr const char* BORDER_MEDIUM = "#C8D1DC";

inline constexpr const char* BANNER_GRADIENT_FROM = "#0F3D5C";
inline constexpr const char* BANNER_GRADIENT_TO = "#00B4A6";

// ---- sizes (logical pixels) ---------------------------------------------------

inline constexpr int WINDOW_WIDTH = 900;
inline constexpr int WINDOW_HEIGHT = 900;
inline constexpr int WINDOW_MIN_WIDTH = 780;
// A 1024 × 600 screen less its taskbar (40) and the title bar (40); the
// window's middle scrolls below its natural height.
inline constexpr int WINDOW_MIN_HEIGHT = 520;
inline constexpr int BTN_HEIGHT = 36;
inline constexpr int BTN_SMALL_HEIGHT = 32;
inline constexpr int DIALOG_BTN_HEIGHT = 34;

// ---- deployment settings -------------------------------------------------------
//
// `orvalis.deploy.json` beside the executable is one JSON object; every member
// is optional and, when present, must be a text:
//
//   "tessarin_url"             vendor site root, no trailing slash
//   "app_portal_url"           web application root (ends with "/")
//   "telegram_channel"         the vendor's Telegram channel link
//   "support_contact"          the support person's Telegram link
//   "telemetry_api_url"        collection endpoint, path "/v1/telemetry"
//   "public_ip_url"            public-IP echo service (GET → address as text)
//   "vendor_site_name"         the site's name as users know it
//   "telegram_channel_handle"  "@" + channel handle
//   "support_contact_handle"   "@" + support handle
//   "telemetry_signing_secret" request signature key (its UTF-8 bytes)
//   "hwid_tag_key"             key of the identifier tag (its UTF-8 bytes, 30)
//
// Unknown members are ignored. APP_SIGNUP_URL is not a member: it is always
// the portal's host followed by "/signup". A file that cannot be read, is not
// a JSON object or has a non-text member is ignored as a whole, with one
// "[WARN]" line on standard output that names the file (never a value).
//
// Then the environment: ORVALIS_TELEMETRY_URL, ORVALIS_TELEMETRY_SECRET,
// ORVALIS_HWID_TAG_KEY and ORVALIS_PUBLIC_IP_URL replace TELEMETRY_API_URL,
// TELEMETRY_SIGNING_SECRET, HWID_TAG_KEY and PUBLIC_IP_URL whenever they are
// set, even to an empty text (an empty endpoint or secret switches sending off).
//
// The built-in defaults point at reserved ".example" hosts, name no telemetry
// endpoint and leave both secrets empty, so a build without a deployment file
// sends nothing, whatever one setting alone says.
struct Deployment {
    std::string TESSARIN_URL;
    std::string APP_PORTAL_URL;
    std::string APP_SIGNUP_URL;
    std::string TELEGRAM_CHANNEL;
    std::string SUPPORT_CONTACT;
    std::string TELEMETRY_API_URL;
    std::string PUBLIC_IP_URL;

    std::string VENDOR_SITE_NAME;
    std::string TELEGRAM_CHANNEL_HANDLE;
    std::string SUPPORT_CONTACT_HANDLE;

    // Never shown, logged or written anywhere by the program.
    std::string TELEMETRY_SIGNING_SECRET;
    std::string HWID_TAG_KEY;
};

inline constexpr const char* DEPLOYMENT_FILE_NAME = "orvalis.deploy.json";

// The built-in values, before any file or environment.
Deployment default_deployment();

// The settings from the file at `path` (defaults when it does not exist),
// then the environment variables above.
Deployment load_deployment(const std::filesystem::path& path);

// The program's settings: those of its context (use_deployment), else
// load_deployment of the file beside the executable, done once on first use.
const Deployment& deployment();

// Makes `d` the program's settings; called once at start, before other threads.
void use_deployment(Deployment d);

// ---- tools list -----------------------------------------------------------------

struct Tool {
    std::string name;
    std::string url;
    std::string icon;  // one emoji; empty means the dialog's "🛠"
    std::string description;
    bool is_current = false;
};

// TOOLS for the given settings: one record per tool of the vendor, in the
// order the tools dialog shows them.
std::vector<Tool> make_tools(const Deployment& d);

// TOOLS of this process (make_tools(deployment())).
const std::vector<Tool>& tools();

}  // namespace orvalis::ecosystem
