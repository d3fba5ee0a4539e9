/*
 * Gives a test its own print spooler, either a real cupsd or a socket that never replies, and
 * turns this process's CUPS client towards it. A CupsServer writes its configuration into a
 * temporary folder, sets CUPS_SERVER, spawns cupsd and polls the socket until a connection
 * succeeds; queues are then managed through lpadmin and jobs read back through the CUPS library.
 * Both destructors unset CUPS_SERVER instead of restoring an earlier value, so the lifetimes of
 * two such servers must not overlap.
 */
#include "devices/cups_server.hpp"

#include <cups/cups.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvalis::test {
namespace fs = std::filesystem;
namespace {

std::string program(const char* name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string p = std::string(dir) + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return name;
}

pid_t spawn(const std::vector<std::string>& args) {
    // argv needs writable char pointers, so they point into this copy, which has to live until
    // posix_spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("не запускается " + args[0]);
    return pid;
}

bool socket_answers(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// A PostScript printer description whose only filter passes PDF through.
constexpr const char* PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ORVTEST.PPD"
*Manufacturer: "Orvalis tests"
*Product: "(Label file)"
*ModelName: "Orvalis test label file"
*ShortNickName: "Orvalis test label file"
*NickName: "Orvalis test label file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Label
*PageSize Label/Label 58x40mm: "<</PageSize[164.4 113.4]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: Label
*DefaultImageableArea: Label
*ImageableArea Label: "0 0 164.4 113.4"
*DefaultPaperDimension: Label
*PaperDimension Label: "164.4 113.4"
)PPD";

}  // namespace

CupsServer::CupsServer() {
    const fs::path d = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "out", "ppd"}) fs::create_directories(d / sub);
    socket_ = (d / "cups.sock").string();
    write_file(d / "cupsd.conf", "Listen " + socket_ + "\n" + R"(LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
)");
    // FileDevice Yes makes cupsd accept the file: URIs that add_queue() gives its queues; without
    // it they are refused.
    write_file(d / "cups-files.conf", "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() +
                                          "\nTempDir " + (d / "tmp").string() + "\nCacheDir " +
                                          (d / "cache").string() + "\nStateDir " + (d / "state").string() +
                                          "\nErrorLog " + (d / "log/error_log").string() + "\nAccessLog " +
                                          (d / "log/access_log").string() + "\nPageLog " +
                                          (d / "log/page_log").string() + "\nFileDevice Yes\n");
    write_file(d / "label.ppd", PPD);
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(nullptr);  // this thread reads CUPS_SERVER again (and drops an older connection)
    // -f keeps cupsd in the foreground, so pid_ stays the daemon's own and waitpid() and kill()
    // reach it.
    pid_ = spawn({program("cupsd"), "-f", "-c", (d / "cupsd.conf").string(), "-s", (d / "cups-files.conf").string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socket_answers(socket_)) {
        int status = 0;
        // WNOHANG makes this a check without waiting: a cupsd that quit at start-up is noticed
        // within a round of the loop. Its log is read now because dir_ is destroyed when the
        // exception leaves the constructor.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("cupsd завершился при запуске: " + read_file(d / "log/error_log"));
        }
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("cupsd не отвечает");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CupsServer::~CupsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Members are destroyed after this body, so waiting here means cupsd has gone before its
        // folder does.
        waitpid(pid_, &status, 0);
    }
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

void CupsServer::lpadmin(const std::vector<std::string>& args) {
    std::vector<std::string> argv{program("lpadmin"), "-h", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    if (r.status != 0) throw std::runtime_error("lpadmin: " + r.err + r.out);
}

fs::path CupsServer::add_queue(const std::string& name) {
    const fs::path out = dir_.path() / "out" / (name + ".prn");
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, before it
    // lpadmin would read it as a demand for encryption. For "Label_58" the output file is
    // out/Label_58.prn.
    lpadmin({"-p", name, "-v", "file://" + out.string(), "-P", (dir_.path() / "label.ppd").string(), "-E"});
    return out;
}

void CupsServer::remove_queue(const std::string& name) { lpadmin({"-x", name}); }

void CupsServer::set_default(const std::string& name) { lpadmin({"-d", name}); }

std::vector<SpooledJob> CupsServer::jobs() const {
    cups_job_t* list = nullptr;
    // The null name and the 0 ask for jobs of all printers and all users. On an error n is -1, the
    // loop is skipped and the result is empty, the same as for a spooler without jobs.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<SpooledJob> out;
    for (int i = 0; i < n; ++i)
        out.push_back({list[i].id, list[i].dest ? list[i].dest : "", list[i].title ? list[i].title : "",
                       list[i].state == IPP_JSTATE_COMPLETED});
    cupsFreeJobs(n, list);
    return out;
}

// Asks for the job list about every 50 ms. A job that was cancelled or aborted does not count as
// completed, so waiting for one lasts the full timeout; a timeout of zero returns false without
// asking.
bool CupsServer::wait_completed(int id, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const SpooledJob& j : jobs())
            if (j.id == id && j.completed) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

SilentPrintServer::SilentPrintServer() : socket_((dir_.path() / "silent.sock").string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating null: where sun_path has 108 bytes, as on Linux, a
    // path of 107 fits and one of 108 is refused.
    if (fd_ < 0 || socket_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("не удалось создать сокет молчащего сервера печати");
    std::memcpy(addr.sun_path, socket_.c_str(), socket_.size() + 1);
    // Connections wait in the backlog, taken by the system and never read.
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0) {
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here.
        close(fd_);
        throw std::runtime_error("не удалось открыть сокет молчащего сервера печати");
    }
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(nullptr);
}

bool SilentPrintServer::wait_client(std::chrono::milliseconds timeout) const {
    // A connection waiting in the backlog makes the listening socket readable.
    pollfd pending{fd_, POLLIN, 0};
    // The connection is never accepted and so stays pending. A timeout (0) and an error (-1) both
    // come back as false.
    return ::poll(&pending, 1, static_cast<int>(timeout.count())) == 1;
}

SilentPrintServer::~SilentPrintServer() {
    close(fd_);
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

}  // namespace orvalis::test
