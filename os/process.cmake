# List container, currency detail lists, processes, logging, time and threads.
list(APPEND qx_os_sources src/list.cc src/list_search.cc src/currency_list.cc src/process.cc
  src/oslog.cc src/critsect.cc src/ostime.cc)
# Currency codes are copied with the multibyte text services.
set_source_files_properties(src/currency_list.cc PROPERTIES INCLUDE_DIRECTORIES
  "${CMAKE_SOURCE_DIR}/text/include")
