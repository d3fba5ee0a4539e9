// orvalis-cli: the program's document work without the window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"

namespace {

const char* USAGE =
    "Использование:\n"
    "  orvalis-cli extract [--jobs N] [--engine zxing|dmtx|none] [--quiet] PATH...\n"
    "      Распознаёт коды DataMatrix в PDF (или во всех PDF папки) и пишет CSV рядом с каждым PDF.\n"
    "      Код выхода: 0 — записан хотя бы один CSV, 1 — коды не найдены, 2 — входной файл не прочитан.\n"
    "  orvalis-cli compare FILE FILE...\n"
    "      Ищет коды, которые встречаются больше чем в одном файле, и пишет отчет рядом с первым файлом.\n"
    "  orvalis-cli backup export FILE | backup import FILE\n"
    "      Сохраняет настройки и счётчики в файл резервной копии или восстанавливает их из него.\n";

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
    std::cerr << "Неизвестная команда: " << command << "\n" << USAGE;
    return 2;
}
