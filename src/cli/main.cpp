// orvalis-cli: the program's document work without the window.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/device_commands.hpp"

namespace {

const char* USAGE =
    "Использование:\n"
    "  orvalis-cli extract [--jobs N] [--engine zxing|dmtx|none] [--quiet] PATH...\n"
    "      Распознаёт коды DataMatrix в PDF (или во всех PDF папки) и пишет CSV рядом с каждым PDF.\n"
    "      Код выхода: 0 — записан хотя бы один CSV, 1 — коды не найдены, 2 — входной файл не прочитан.\n"
    "  orvalis-cli compare FILE FILE...\n"
    "      Ищет коды, которые встречаются больше чем в одном файле, и пишет отчет рядом с первым файлом.\n"
    "  orvalis-cli backup export FILE | backup import FILE\n"
    "      Сохраняет настройки и счётчики в файл резервной копии или восстанавливает их из него.\n"
    "  orvalis-cli label CODE -o FILE.png [--template FILE]\n"
    "      Рисует этикетку кода в PNG так же, как она печатается.\n"
    "  orvalis-cli scan PORT [--baud N] [--print PRINTER [--template FILE]]\n"
    "      Слушает сканер на последовательном порту: каждый код — строкой в стандартный вывод,\n"
    "      с --print ещё и этикеткой на принтер. Переподключается сам; Ctrl+C — выход.\n"
    "  orvalis-cli printers\n"
    "      Список принтеров; принтер по умолчанию отмечен «* ».\n";

// Parsing of the device commands' options (NAME VALUE pairs and positionals).
struct DeviceArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;
};

DeviceArgs split_args(const std::vector<std::string>& args, const std::vector<std::string>& names) {
    DeviceArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            bool known = false;
            for (const auto& n : names) known = known || n == a;
            if (!known) {
                out.error = "неизвестный параметр " + a;
            } else if (i + 1 >= args.size()) {
                out.error = "у параметра " + a + " нет значения";
            } else {
                out.options.emplace_back(a, args[++i]);
                continue;
            }
            return out;
        }
        out.positional.push_back(a);
    }
    return out;
}

int usage_error(const std::string& error) {
    std::cerr << "Ошибка: " << error << "\n" << USAGE;
    return 2;
}

int dispatch_label(const std::vector<std::string>& args) {
    const DeviceArgs a = split_args(args, {"-o", "--output", "--template"});
    if (!a.error.empty()) return usage_error(a.error);
    orvalis::cli::LabelOptions o;
    for (const auto& [name, value] : a.options) (name == "--template" ? o.template_path : o.output) = value;
    if (a.positional.size() != 1) return usage_error("нужен ровно один код");
    if (o.output.empty()) return usage_error("не указан файл -o FILE.png");
    o.code = a.positional[0];
    return orvalis::cli::run_label(o);
}

int dispatch_scan(const std::vector<std::string>& args) {
    const DeviceArgs a = split_args(args, {"--baud", "--print", "--template"});
    if (!a.error.empty()) return usage_error(a.error);
    orvalis::cli::ScanOptions o;
    for (const auto& [name, value] : a.options) {
        if (name == "--baud") {
            std::size_t used = 0;
            int baud = 0;
            try {
                baud = std::stoi(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != value.size() || baud <= 0) return usage_error("скорость должна быть целым числом больше 0");
            o.baudrate = baud;
        } else {
            (name == "--print" ? o.printer : o.template_path) = value;
        }
    }
    if (a.positional.size() != 1) return usage_error("нужен ровно один порт");
    if (!o.template_path.empty() && o.printer.empty()) return usage_error("--template имеет смысл только с --print");
    o.port = a.positional[0];
    return orvalis::cli::run_scan(o);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << USAGE;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "extract") return orvalis::cli::run_extract(args);
    if (command == "compare") return orvalis::cli::run_compare(args);
    if (command == "backup") return orvalis::cli::run_backup(args);
    if (command == "label") return dispatch_label(args);
    if (command == "scan") return dispatch_scan(args);
    if (command == "printers") return args.empty() ? orvalis::cli::run_printers() : usage_error("лишние аргументы");
    std::cerr << "Неизвестная команда: " << command << "\n" << USAGE;
    return 2;
}
