/*
 * Builds a document's whole CSV text in memory and hands it over in a single call that settles the
 * name and the write, and separately lists a folder's PDFs.
 */
#include "recognition/codes_csv.hpp"

#include <algorithm>
#include <filesystem>

#include "common/files.hpp"

namespace orvalis::recognition {
namespace fs = std::filesystem;

std::string save_codes_to_csv(const std::string& pdf_path, const std::vector<std::string>& codes, bool partial) {
    std::string data;
    std::size_t size = 0;
    for (const auto& c : codes) size += c.size() + 1;
    data.reserve(size);
    for (const auto& c : codes) data.append(c).push_back('\n');

    const fs::path pdf(pdf_path);
    return common::write_new_output(pdf.parent_path(), pdf.stem().string(), partial ? PARTIAL_CSV_ENDING : ".csv", data)
        .string();
}

std::vector<std::string> get_pdf_files_in_folder(const std::string& folder_path) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(folder_path, ec)) return files;
    // A failure to open or advance ends the loop, and the PDFs found until then are still
    // returned, sorted.
    for (fs::directory_iterator it(folder_path, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code type_ec;
        // Has its own error code, so an entry whose type cannot be read is skipped without ending
        // the loop.
        if (ext == ".pdf" && it->is_regular_file(type_ec)) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace orvalis::recognition
