# Debian ships MuPDF as static archives only; their link line needs the
# third-party archive and the system libraries MuPDF was built against.
find_path(MuPDF_INCLUDE_DIR mupdf/fitz.h)
find_library(MuPDF_LIBRARY NAMES libmupdf.a mupdf)
find_library(MuPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MuPDF REQUIRED_VARS MuPDF_LIBRARY MuPDF_THIRD_LIBRARY MuPDF_INCLUDE_DIR)

if(MuPDF_FOUND AND NOT TARGET MuPDF::MuPDF)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz libopenjp2 jbig2dec libjpeg zlib)
  find_library(MUJS_LIBRARY mujs REQUIRED)
  find_library(GUMBO_LIBRARY gumbo REQUIRED)
  add_library(MuPDF::MuPDF INTERFACE IMPORTED)
  set_target_properties(MuPDF::MuPDF PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MuPDF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES
      "${MuPDF_LIBRARY};${MuPDF_THIRD_LIBRARY};${MUJS_LIBRARY};${GUMBO_LIBRARY};PkgConfig::MUPDF_DEPS;m")
endif()
