#include "common/terminal_output.hpp"

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace orvalis::common {
namespace {

// The length of `text` without a UTF-8 sequence that its end cuts off (its
// rest is still to come).
std::size_t without_cut_sequence(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? n - back : n;
    }
    return n;
}

std::ostream* g_raw_error = nullptr;

}  // namespace

// Passes whole lines (and, at a flush, whatever whole characters it has) to
// the stream it replaced, escaped.
struct TerminalEscapes::Escaping final : std::streambuf {
    Escaping(std::ostream& stream) : stream_(stream), inner_(stream.rdbuf()), raw_(inner_) { stream.rdbuf(this); }
    ~Escaping() override {
        pass(pending_.size());
        inner_->pubsync();
        stream_.rdbuf(inner_);
    }

    std::ostream& raw() { return raw_; }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        pending_.push_back(c);
        if (c == '\n') pass(pending_.size());
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= 0) return 0;  // an empty text may come with no pointer at all
        pending_.append(s, static_cast<std::size_t>(n));
        if (std::memchr(s, '\n', static_cast<std::size_t>(n))) pass(pending_.rfind('\n') + 1);
        return n;
    }
    int sync() override {
        pass(without_cut_sequence(pending_));
        return inner_->pubsync();
    }

private:
    void pass(std::size_t n) {
        if (n == 0) return;
        const std::string shown = escape_controls(std::string_view(pending_).substr(0, n), true);
        inner_->sputn(shown.data(), static_cast<std::streamsize>(shown.size()));
        pending_.erase(0, n);
    }

    std::ostream& stream_;
    std::streambuf* inner_;
    std::ostream raw_;
    std::string pending_;
};

TerminalEscapes::TerminalEscapes() {
    if (is_terminal(1)) out_ = std::make_unique<Escaping>(std::cout);
    if (is_terminal(2)) {
        err_ = std::make_unique<Escaping>(std::cerr);
        g_raw_error = &err_->raw();
    }
}

TerminalEscapes::~TerminalEscapes() {
    if (err_) std::cerr.flush();
    if (out_) std::cout.flush();
    g_raw_error = nullptr;
    err_.reset();
    out_.reset();
}

std::ostream& raw_standard_error() { return g_raw_error ? *g_raw_error : std::cerr; }

}  // namespace orvalis::common
