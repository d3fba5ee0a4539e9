# The core's source lists, shared by the main build and the Windows store
# build (tests/windows). Platform files are chosen here, once: the store is
# the registry on Windows and files elsewhere.
set(ORVALIS_SRC_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)

# What the store needs: text helpers, diagnostics, the store and its migration.
set(ORVALIS_STORE_SOURCES
  common/diagnostics.cpp
  common/utf8.cpp
  common/json_text.cpp
  common/text_file.cpp
  state/state.cpp
  state/legacy.cpp
)
set(ORVALIS_STORE_SOURCES_WIN32 common/platform_win.cpp state/store_registry_win.cpp)
set(ORVALIS_STORE_SOURCES_POSIX common/platform_posix.cpp state/store_file.cpp)

# The rest of the core.
set(ORVALIS_CORE_SOURCES
  common/files.cpp
  common/time_stamp.cpp
  common/russian.cpp
  recognition/engine.cpp
  recognition/pdf_document.cpp
  recognition/image_ops.cpp
  recognition/symbol_locator.cpp
  recognition/page_decoder.cpp
  recognition/located_page.cpp
  recognition/label_grid.cpp
  recognition/out_of_focus.cpp
  recognition/dmtx_scan.cpp
  recognition/extraction.cpp
  recognition/codes_csv.cpp
  analysis/csv.cpp
  analysis/code_export.cpp
  analysis/analytics.cpp
  analysis/keyboard_layout.cpp
  analysis/search.cpp
  analysis/duplicates_checker.cpp
  analysis/comparison.cpp
  analysis/marking_code.cpp
  analysis/group_separators.cpp
  runs/runs.cpp
  runs/run_plan.cpp
  runs/result_lines.cpp
  context/app_context.cpp
  ecosystem/ecosystem.cpp
  telemetry/security.cpp
  telemetry/log.cpp
  telemetry/machine.cpp
  telemetry/record.cpp
  telemetry/counters.cpp
  telemetry/machine_id.cpp
  telemetry/time_text.cpp
  telemetry/events.cpp
  telemetry/usage_statistics.cpp
  settings/print_config.cpp
  settings/keyboard_scanner_config.cpp
  devices/key_burst.cpp
  state/backup_file.cpp
)
set(ORVALIS_CORE_SOURCES_POSIX common/files_posix.cpp telemetry/machine_posix.cpp common/text_case.cpp)
# Windows: lower-casing by the system instead of ICU.
set(ORVALIS_CORE_SOURCES_WIN32 common/files_win.cpp telemetry/machine_win.cpp common/text_case_win.cpp)
# The reader of the located symbols: zxing-cpp, or libdmtx where it is absent.
set(ORVALIS_READER_SOURCES_ZXING recognition/symbol_reader_zxing.cpp)
set(ORVALIS_READER_SOURCES_DMTX recognition/symbol_reader_dmtx.cpp)

# orvalis_source_list(<var> <list names>...): the named lists as absolute paths.
function(orvalis_source_list out)
  set(files)
  foreach(list_name IN LISTS ARGN)
    foreach(f IN LISTS ${list_name})
      list(APPEND files ${ORVALIS_SRC_DIR}/${f})
    endforeach()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
