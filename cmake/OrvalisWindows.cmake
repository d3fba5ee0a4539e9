# The libraries of the Windows build: static archives and headers in the
# prefix that scripts/windows-deps cross-builds (its toolchain file lists that
# prefix and Qt's build tree in CMAKE_FIND_ROOT_PATH). They stand in for the
# targets that Debian's packages give the Linux build: MuPDF::MuPDF,
# PkgConfig::DMTX, PkgConfig::XLSXWRITER and OpenSSL::Crypto.

function(orvalis_windows_library var name)
  find_library(${var} NAMES lib${name}.a REQUIRED)
endfunction()

find_path(MuPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
orvalis_windows_library(MuPDF_LIBRARY mupdf)
orvalis_windows_library(MuPDF_THIRD_LIBRARY mupdf-third)
orvalis_windows_library(ORVALIS_WIN_HARFBUZZ harfbuzz)
orvalis_windows_library(ORVALIS_WIN_FREETYPE freetype)
orvalis_windows_library(ORVALIS_WIN_OPENJPEG openjp2)
orvalis_windows_library(ORVALIS_WIN_JBIG2DEC jbig2dec)
orvalis_windows_library(ORVALIS_WIN_JPEG jpeg)
orvalis_windows_library(ORVALIS_WIN_ZLIB z)
add_library(MuPDF::MuPDF INTERFACE IMPORTED)
set_target_properties(MuPDF::MuPDF PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MuPDF_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${MuPDF_LIBRARY};${MuPDF_THIRD_LIBRARY};${ORVALIS_WIN_HARFBUZZ};${ORVALIS_WIN_FREETYPE};${ORVALIS_WIN_OPENJPEG};${ORVALIS_WIN_JBIG2DEC};${ORVALIS_WIN_JPEG};${ORVALIS_WIN_ZLIB}")

find_path(ORVALIS_WIN_DMTX_INCLUDE dmtx.h REQUIRED)
orvalis_windows_library(ORVALIS_WIN_DMTX dmtx)
add_library(PkgConfig::DMTX STATIC IMPORTED)
set_target_properties(PkgConfig::DMTX PROPERTIES
  IMPORTED_LOCATION "${ORVALIS_WIN_DMTX}"
  INTERFACE_INCLUDE_DIRECTORIES "${ORVALIS_WIN_DMTX_INCLUDE}")

find_path(ORVALIS_WIN_XLSXWRITER_INCLUDE xlsxwriter.h REQUIRED)
orvalis_windows_library(ORVALIS_WIN_XLSXWRITER xlsxwriter)
add_library(PkgConfig::XLSXWRITER STATIC IMPORTED)
set_target_properties(PkgConfig::XLSXWRITER PROPERTIES
  IMPORTED_LOCATION "${ORVALIS_WIN_XLSXWRITER}"
  INTERFACE_INCLUDE_DIRECTORIES "${ORVALIS_WIN_XLSXWRITER_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${ORVALIS_WIN_ZLIB}")

# libcrypto, static: it needs the system's sockets, certificate store and
# random source. find_package(OpenSSL) then finds these and keeps the target.
find_path(OPENSSL_INCLUDE_DIR openssl/evp.h REQUIRED)
orvalis_windows_library(OPENSSL_CRYPTO_LIBRARY crypto)
orvalis_windows_library(OPENSSL_SSL_LIBRARY ssl)
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${OPENSSL_CRYPTO_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${OPENSSL_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32;bcrypt")
