// The codes CSV beside each PDF, and the PDFs of a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvalis::recognition {

// Writes one code per line (each followed by LF, no header, no quoting) beside
// the PDF: labels.pdf gives labels.csv; when that exists,
// labels_YYYYmmdd_HHMMSS.csv, then labels_YYYYmmdd_HHMMSS_2.csv, _3 … — an
// existing file is never replaced (common::write_new_output; a name too long
// for the file system gets a shorter stem). The file appears complete or not
// at all.
// The codes of a document not read whole (`partial`) go under a name that
// says so and that a complete run never takes: labels.partial.csv, then
// labels.partial_YYYYmmdd_HHMMSS.csv …
// Returns the path written; throws std::runtime_error on failure.
std::string save_codes_to_csv(const std::string& pdf_path, const std::vector<std::string>& codes,
                              bool partial = false);

inline constexpr std::string_view PARTIAL_CSV_ENDING = ".partial.csv";

// The regular files directly inside the folder whose extension is ".pdf" in
// any letter case, sorted by path in character-code order; empty when the
// path is missing or not a folder.
std::vector<std::string> get_pdf_files_in_folder(const std::string& folder_path);

}  // namespace orvalis::recognition
