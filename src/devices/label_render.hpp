// Drawing labels: render_label turns a code and a template (label_template)
// into the label's bitmap, with its Data Matrix symbol from libdmtx and its
// text set in the label faces (label_fonts, label_text).
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "common/json_text.hpp"
#include "devices/label_template.hpp"

namespace orvalis::devices {

// Whether the Data Matrix encoder works (probed once).
bool is_dmtx_encode_available();

// The label for `code`: an RGB bitmap of the page's pixel size, white where
// nothing is drawn; its text "dpi" and its dots per metre carry the
// template's resolution. An absent or empty template means the built-in one.
// Throws TemplateError for a template value of the wrong kind or out of
// range (a dpi outside 50–2400, a size of 0 mm or less), and
// std::invalid_argument for an empty code or one too long for any Data
// Matrix symbol. Needs a QGuiApplication (fonts); safe from any thread.
QImage render_label(const std::string& code, const common::Json& label_template = nullptr);

// How a label's symbol holds its code.
enum class SymbolEncoding {
    // GS1 DataMatrix for a GS1 element string (a code that begins with the
    // GTIN's application identifier "01" and its 14 digits): FNC1 in first
    // position and every group separator as FNC1, as on the original labels
    // (readers report "]d2"); plain for anything else.
    Auto,
    // Always the plain bytes: a group separator is the byte 0x1D ("]d1").
    Plain,
};

// Whether `code` is a GS1 element string in the sense above.
bool is_gs1_element_string(const std::string& code);

// The symbol for `code` (its UTF-8 bytes), with the encoder's white margin;
// nothing after "[PRINT] Не удалось закодировать DataMatrix: {error}".
std::optional<QImage> render_datamatrix(const std::string& code, SymbolEncoding encoding = SymbolEncoding::Auto);

// The resolution a label was rendered at (203 when it does not say).
double label_dpi(const QImage& label);

}  // namespace orvalis::devices
