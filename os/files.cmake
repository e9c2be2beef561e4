# Buffered streams, installation paths, host names, files and locks.
list(APPEND qx_os_sources src/qxfile.cc src/qxfile_read.cc src/qxfile_write.cc src/config_paths.cc
  src/file_lock.cc src/file_facts.cc src/line_files.cc src/tempfile.cc src/host_lookup.cc
  src/hostname.cc)
# Host names are copied with the multibyte text services.
set_source_files_properties(src/host_lookup.cc src/hostname.cc PROPERTIES INCLUDE_DIRECTORIES
  "${CMAKE_SOURCE_DIR}/text/include")
