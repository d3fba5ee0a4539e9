// orvalis-cli: the program's document work without the window.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/device_commands.hpp"
#include "cli/help_text.hpp"
#include "cli/interrupt.hpp"
#include "cli/qt_part.hpp"
#include "common/platform.hpp"
#include "common/diagnostics.hpp"
#include "ecosystem/ecosystem.hpp"

namespace {
using namespace orvalis;

constexpr const char* FOOTER =
    "Код выхода extract: 0 — записан хотя бы один CSV, 1 — коды не найдены, 2 — входной файл не прочитан "
    "(или снимок страницы для --unread не сохранён).";

// Checks of extract's options, with the messages the tool has always given.
bool check_extract(CLI::App& cmd, const std::string& jobs, const std::string& engine, cli::ExtractOptions& o) {
    // The parser leaves words it could not place in remaining(), because extract allows extras.
    // The first one ends the check, so a mistyped option stops the command before a PDF is
    // touched.
    for (const auto& extra : cmd.remaining()) {
        std::cerr << "Неизвестный параметр: " << common::terminal_text(2, extra) << "\n";
        return false;
    }
    // count() tells an option that was left out from one given a bad value. Without --jobs the
    // default in o.jobs stays as it is.
    if (cmd.count("--jobs")) {
        int n = 0;
        try {
            // stoi stops quietly at the first character that is not a digit, so the length it used
            // is compared with the whole text: "4x" gives n = 4 with used = 1 of 2 and is reset to
            // 0. Text such as "abc", or a number too large for int, throws and leaves n at 0. Both
            // cases then fail the n < 1 test, as "0" and "-3" do.
            std::size_t used = 0;
            n = std::stoi(jobs, &used);
            if (used != jobs.size()) n = 0;
        } catch (...) {
        }
        // The comma operator prints the message first and then yields false as the returned value;
        // the checks below use the same form.
        if (n < 1) return std::cerr << "--jobs: нужно целое число не меньше 1\n", false;
        o.jobs = n;
    }
    if (cmd.count("--engine")) {
        o.engine = recognition::engine_from_name(engine);
        if (!o.engine) return std::cerr << "--engine: допустимо zxing, dmtx или none\n", false;
    }
    // An empty folder name later means that no pictures are wanted, so an explicit --unread "" is
    // refused here instead of running as a plain extract.
    if (cmd.count("--unread") && o.unread_dir.empty())
        return std::cerr << "--unread: не указана папка для снимков страниц\n", false;
    // The paths are not marked as required in the parser, which lets this message appear for an
    // empty list.
    if (o.paths.empty()) return std::cerr << "Не указан ни один PDF или папка\n", false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // These process-wide settings come before parsing, since the parse itself can already end in
    // help or error output.
    cli::ignore_broken_pipe();
    common::fail_writes_past_size_limit();
    common::use_utf8_console();
    CLI::App app{"Orvalis: коды DataMatrix из PDF-файлов этикеток, сравнение файлов кодов, резервная копия настроек.",
                 "orvalis-cli"};
    app.set_help_flag("-h,--help", "Показать справку и выйти");
    app.set_version_flag("--version", std::string("orvalis-cli ") + ecosystem::PRODUCT_VERSION, "Показать версию и выйти");
    // Exactly one command must be given. The dispatch at the end of main relies on this when it
    // treats whatever is left as backup.
    app.require_subcommand(1);

    cli::ExtractOptions extract_options;
    // Both values are taken as plain text, so the parser accepts anything and check_extract does
    // the conversion and words the refusal. The parser keeps references to these variables, as to
    // the option structs, so they must live until parsing is over.
    std::string jobs, engine;
    auto* extract = app.add_subcommand(
        "extract", "Распознаёт коды DataMatrix в PDF (или во всех PDF папки) и пишет CSV рядом с каждым PDF.");
    extract->add_option("--jobs,-j", jobs, "Число потоков обработки страниц (по умолчанию — по числу ядер)")
        ->type_name("N");
    extract->add_option("--engine", engine, "Движок распознавания: zxing, dmtx или none")->type_name("ДВИЖОК");
    extract->add_flag("--quiet,-q", extract_options.quiet, "Не выводить ход распознавания, только итоги");
    extract->add_option("--unread", extract_options.unread_dir,
                        "Для каждой страницы, где кодов меньше ожидаемого, сохранить в "
                        "ПАПКУ снимок страницы (ИМЯ_pНОМЕР.png): зелёные рамки — прочитанные коды, красные с "
                        "номером — найденные, но не прочитанные. Папка создаётся, если её нет; файлы не "
                        "перезаписываются")
        ->type_name("ПАПКА");
    extract->add_option("ПУТЬ", extract_options.paths, "PDF-файлы и папки");
    // Keeps an unknown option from raising a parse error; check_extract finds it among the
    // remaining words and names it.
    extract->allow_extras();
    extract->footer(FOOTER);

    std::vector<std::string> compare_files;
    auto* compare = app.add_subcommand(
        "compare", "Ищет коды, которые встречаются больше чем в одном файле, и пишет отчет рядом с первым файлом.");
    // The minimum of two files is only help text here: the option is not required, so run_compare
    // can receive an empty list or a single name.
    compare->add_option("ФАЙЛ", compare_files, "CSV-файлы кодов (не меньше двух)")->type_name("ФАЙЛ");

    std::vector<std::string> check_paths;
    auto* check = app.add_subcommand(
        "check", "Проверяет структуру кодов маркировки в CSV-файлах кодов и PDF: каждый код с ошибкой — с номером "
                 "строки и причиной.");
    check->add_option("ПУТЬ", check_paths, "CSV-файлы кодов и PDF")->required()->type_name("ФАЙЛ");
    check->footer("Код выхода: 0 — все коды прошли проверку, 1 — есть коды с ошибкой структуры, 2 — файл не "
                  "прочитан.");

    std::string backup_file;
    auto* backup = app.add_subcommand(
        "backup", "Сохраняет настройки и счётчики в файл резервной копии или восстанавливает их из него.");
    // One of export and import must follow, so the final dispatch needs to test only one of them.
    backup->require_subcommand(1);
    auto* backup_export = backup->add_subcommand("export", "Сохранить резервную копию в ФАЙЛ");
    backup_export->add_option("ФАЙЛ", backup_file, "Файл резервной копии")->required()->type_name("ФАЙЛ");
    auto* backup_import = backup->add_subcommand("import", "Восстановить настройки из ФАЙЛА");
    // Both actions store into the same backup_file. They cannot clash, because only one of them
    // can be chosen in a run.
    backup_import->add_option("ФАЙЛ", backup_file, "Файл резервной копии")->required()->type_name("ФАЙЛ");

    cli::LabelOptions label_options;
    auto* label = app.add_subcommand("label", "Рисует этикетку кода в PNG так же, как она печатается.");
    label->add_option("КОД", label_options.code, "Код")->required()->type_name("КОД");
    label->add_option("-o,--output", label_options.output, "PNG-файл этикетки")->required()->type_name("ФАЙЛ");
    label->add_option("--template", label_options.template_path, "Шаблон этикетки (JSON)")->type_name("ФАЙЛ");

    cli::PrintOptions print_options;
    auto* print_labels = app.add_subcommand(
        "print", "Печатает этикетки кодов на принтер: каждый код — строкой ✅ или ❌ в стандартный вывод, итог — в "
                 "стандартный поток ошибок. Ctrl+C останавливает печать перед следующей этикеткой.");
    print_labels
        ->add_option("КОД|ФАЙЛ", print_options.inputs,
                     "Коды и CSV-файлы кодов: аргумент, под именем которого есть файл или который кончается на "
                     ".csv или .txt, читается как файл кодов, любой другой — код")
        ->required()
        ->type_name("КОД|ФАЙЛ");
    print_labels->add_option("--printer", print_options.printer, "Принтер (их список — orvalis-cli printers)")
        ->required()
        ->type_name("ПРИНТЕР");
    print_labels->add_option("--template", print_options.template_path, "Шаблон этикетки (JSON)")->type_name("ФАЙЛ");
    // The limit in the help text and the one in the range check come from the same constant, so
    // changing MAX_COPIES keeps them in step. A value of 0 or MAX_COPIES + 1 becomes a parse error
    // with status 2.
    print_labels
        ->add_option("--copies", print_options.copies,
                     "Этикеток каждого кода, от 1 до " + std::to_string(cli::MAX_COPIES) + " (по умолчанию 1)")
        ->check(CLI::Range(1, cli::MAX_COPIES))
        ->type_name("N");
    print_labels->footer("Код выхода: 0 — напечатаны все этикетки, 2 — не все (или файл не прочитан, шаблон не "
                         "годится), 130 — печать остановлена по Ctrl+C.");

    cli::ScanOptions scan_options;
    auto* scan = app.add_subcommand(
        "scan",
        "Слушает сканер на последовательном порту: каждый код — строкой в стандартный вывод, с --print ещё и "
        "этикеткой на принтер. Переподключается сам; Ctrl+C — выход.");
    scan->add_option("ПОРТ", scan_options.port, "Порт сканера")->required()->type_name("ПОРТ");
    scan->add_option("--baud", scan_options.baudrate, "Скорость порта, от 1 до 4 000 000")->check(CLI::Range(1, 4000000))->type_name("N");
    // The option is kept in a variable because --template and --any-code below depend on it:
    // either of them without --print is a parse error.
    auto* print = scan->add_option("--print", scan_options.printer, "Печатать этикетку каждого кода на ПРИНТЕР")
                      ->type_name("ПРИНТЕР");
    scan->add_option("--template", scan_options.template_path, "Шаблон этикетки (JSON)")
        ->needs(print)
        ->type_name("ФАЙЛ");
    // Holds the opposite of the field that run_scan_command reads; it is inverted at dispatch, so
    // leaving the flag out restricts printing to marking codes.
    bool any_code = false;
    scan->add_flag("--any-code", any_code,
                   "Печатать любой код; без этого параметра печатаются только коды маркировки, а строка [PRINT] "
                   "называет причину, по которой код не напечатан")
        ->needs(print);

    auto* printers = app.add_subcommand("printers", "Список принтеров; принтер по умолчанию отмечен «* ».");

    cli::use_russian_help(app);

    try {
        // Help and version requests also arrive as exceptions. Their classes derive from
        // ParseError, so their handlers must stand before the general one, or --help would be
        // reported as a mistake with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A bare call shows the full help on standard output but still returns 2, so a script can
        // tell that no work was done. This return also guarantees that argv[1] exists further
        // down.
        if (argc < 2) {
            std::cout << app.help();
            return 2;
        }
        // A command counts as parsed once its name has been met, even if its options then fail.
        // For example, "scan PORT --baud 0" fails the range check with scan already marked, so the
        // error is followed by the help of scan alone.
        for (auto* device : {label, print_labels, scan, printers}) {
            if (!device->parsed()) continue;
            std::cerr << "Ошибка: " << common::terminal_text(2, cli::russian_parse_error(e)) << "\n" << device->help();
            return 2;
        }
        // A missing action, a wrong one and a missing file name all get the same usage line.
        if (backup->parsed()) {
            std::cerr << "Использование: orvalis-cli backup export|import ФАЙЛ\n";
        } else if (!extract->parsed() && !compare->parsed() && !check->parsed()) {
            // No command was recognised, so the first argument is shown as the unknown one. It is
            // the user's own text and goes through terminal_text, as the parser's messages do.
            std::cerr << "Неизвестная команда: " << common::terminal_text(2, argv[1]) << "\n" << app.help();
        } else {
            std::cerr << "Ошибка в параметрах: " << common::terminal_text(2, cli::russian_parse_error(e)) << "\n";
        }
        return 2;
    }

    if (extract->parsed()) {
        // The checks run before the choice between the two extract paths, so bad options are
        // reported without starting the program that carries Qt.
        if (!check_extract(*extract, jobs, engine, extract_options)) return 2;
        // Pictures of short pages need Qt.
        if (!extract_options.unread_dir.empty()) return cli::run_extract_with_pictures(extract_options, argv);
        return cli::run_extract(extract_options);
    }
    if (compare->parsed()) return cli::run_compare(compare_files);
    if (check->parsed()) return cli::run_check(check_paths);
    // argv goes along with the parsed options because the build without Qt ignores the options and
    // passes the untouched command line to its sibling, which parses it again.
    if (label->parsed()) return cli::run_label_command(label_options, argv);
    if (print_labels->parsed()) return cli::run_print_command(print_options, argv);
    if (scan->parsed()) {
        scan_options.only_marking_codes = !any_code;
        return cli::run_scan_command(scan_options, argv);
    }
    if (printers->parsed()) return cli::run_printers_command(argv);
    // Only backup can be left here, and its own rule allows exactly two actions, so anything other
    // than export is import.
    return cli::run_backup(backup_export->parsed() ? cli::BackupAction::Export : cli::BackupAction::Import,
                           backup_file);
}
